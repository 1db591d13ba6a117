#include "engine/memory_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace plenwick {
namespace {

// What a link costs beside the matrix: its record and its cells.
constexpr std::uint64_t bytes_per_link = 64;

// A value of /proc/self/status or /proc/meminfo in bytes ("VmSize:  1234 kB").
std::optional<std::uint64_t> kilobytes_field(const char* file, const std::string& field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size(), field) != 0) continue;
    std::istringstream value(line.substr(field.size()));
    std::uint64_t kb = 0;
    if (value >> kb) return kb * 1024;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t evaluation_bytes(std::int64_t tasks, std::int64_t links) {
  const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(tasks, 0));
  return 4 * n * n + bytes_per_link * static_cast<std::uint64_t>(std::max<std::int64_t>(links, 0));
}

std::optional<std::uint64_t> memory_within_reach() {
  std::optional<std::uint64_t> reach = kilobytes_field("/proc/meminfo", "MemAvailable:");
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::uint64_t used = kilobytes_field("/proc/self/status", "VmSize:").value_or(0);
    const std::uint64_t left = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
    reach = reach ? std::min(*reach, left) : left;
  }
  return reach;
}

std::string readable_bytes(std::uint64_t bytes) {
  char text[32];
  const double b = static_cast<double>(bytes);
  if (bytes < (std::uint64_t{1} << 20)) {
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 1023) / 1024));
  } else if (bytes < (std::uint64_t{1} << 30)) {
    std::snprintf(text, sizeof text, "%.1f MB", b / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.1f GB", b / (1 << 30));
  }
  return text;
}

std::string evaluation_memory_problem(std::int64_t tasks, std::int64_t links,
                                      std::optional<std::uint64_t> within_reach) {
  const std::uint64_t need = evaluation_bytes(tasks, links);
  if (!within_reach || need <= *within_reach) return {};
  return "its " + std::to_string(tasks) + " tasks need about " + readable_bytes(need) +
         " of memory for the evaluation, more than the " + readable_bytes(*within_reach) +
         " this program can have";
}

}  // namespace plenwick

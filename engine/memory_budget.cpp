/*
 * Estimates the bytes an evaluation needs, works out the bytes the process can still get, and
 * words a message when the first exceeds the second. The second figure is the smallest of several
 * limits, read from /proc, the cgroup files and getrlimit at each call. A source that cannot be
 * read or sets no limit gives an empty optional, which smaller() passes over. An empty result
 * therefore means that no limit is known, not that nothing is left.
 */
#include "engine/memory_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>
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

// The whole number a cgroup file holds ("1073741824\n"); empty for "max",
// a file that is missing or one that holds no number.
std::optional<std::uint64_t> cgroup_number(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::uint64_t value = 0;
  if (in >> value) return value;
  return std::nullopt;
}

std::optional<std::uint64_t> smaller(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The group's path below the hierarchy it is in, from /proc/self/cgroup:
// "0::/user.slice/..." for v2, "4:memory:/docker/..." (the memory
// controller, perhaps among others) for v1.
struct Membership {
  std::string v2_path;
  std::string v1_memory_path;
  bool has_v2 = false;
  bool has_v1_memory = false;
};

Membership membership_of(const std::filesystem::path& file) {
  Membership m;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    // Only the first two colons split the line, so a path with colons in it stays whole.
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      m.v2_path = path;
      m.has_v2 = true;
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ','))
      if (name == "memory") {
        m.v1_memory_path = path;
        m.has_v1_memory = true;
      }
  }
  return m;
}

// The smallest room left in the group at `path` below `hierarchy` and in
// every group above it. A group path that the mount does not show (a
// container sees its own group as the root) counts from the root.
template <typename RoomOf>
std::optional<std::uint64_t> room_up_the_tree(const std::filesystem::path& hierarchy, const std::string& path,
                                              RoomOf room_of) {
  // The path begins with a slash, and joining an absolute path would replace the hierarchy instead
  // of extending it, so the slash is dropped.
  std::filesystem::path group = std::filesystem::path(path).relative_path();
  std::error_code ec;
  if (!std::filesystem::is_directory(hierarchy / group, ec)) group.clear();
  std::optional<std::uint64_t> left;
  for (;;) {
    left = smaller(left, room_of(hierarchy / group));
    // Tested after the reading so that the root of the hierarchy counts too: for a/b the groups
    // read are a/b, a and the root.
    if (group.empty()) break;
    group = group.parent_path();
  }
  return left;
}

std::uint64_t less_used(std::uint64_t limit, std::optional<std::uint64_t> used) {
  // Unreadable usage counts as none, which leaves the whole limit. Usage above the limit leaves 0,
  // where the unsigned difference would wrap around.
  const std::uint64_t u = used.value_or(0);
  return limit > u ? limit - u : 0;
}

}  // namespace

std::optional<std::uint64_t> cgroup_memory_left(const CgroupFiles& files) {
  const Membership m = membership_of(files.membership);
  std::optional<std::uint64_t> left;
  if (m.has_v2) {
    left = smaller(left, room_up_the_tree(files.root, m.v2_path, [](const std::filesystem::path& group) {
      const std::optional<std::uint64_t> limit =
          smaller(cgroup_number(group / "memory.max"), cgroup_number(group / "memory.high"));
      // A group without a limit returns empty rather than 0, which would win as the smallest and
      // hide the limits of the other groups.
      if (!limit) return std::optional<std::uint64_t>();
      return std::optional<std::uint64_t>(less_used(*limit, cgroup_number(group / "memory.current")));
    }));
  }
  // Not an else: a process can be in both hierarchies at once, and then the tighter one counts.
  if (m.has_v1_memory) {
    left = smaller(left, room_up_the_tree(files.root / "memory", m.v1_memory_path,
                                          [](const std::filesystem::path& group) {
      const std::optional<std::uint64_t> limit = cgroup_number(group / "memory.limit_in_bytes");
      if (!limit) return std::optional<std::uint64_t>();
      return std::optional<std::uint64_t>(less_used(*limit, cgroup_number(group / "memory.usage_in_bytes")));
    }));
  }
  return left;
}

std::uint64_t evaluation_bytes(std::int64_t tasks, std::int64_t links) {
  // Negative counts become 0 before the cast, which would turn them into huge ones. 50000 tasks
  // without links come to 10,000,000,000 bytes.
  const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(tasks, 0));
  return 4 * n * n + bytes_per_link * static_cast<std::uint64_t>(std::max<std::int64_t>(links, 0));
}

std::optional<std::uint64_t> memory_within_reach(const CgroupFiles& files) {
  std::optional<std::uint64_t> reach = smaller(kilobytes_field("/proc/meminfo", "MemAvailable:"), cgroup_memory_left(files));
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // The limit covers the whole address space, mapped but untouched pages included, so it is set
    // against VmSize and not the resident size.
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
    // Rounded up, so that 1 byte reads 1 KB and 1025 bytes read 2 KB; the larger units are rounded
    // to one decimal.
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
  // An unknown limit lets the schedule through, and so does a need that just equals the reach.
  if (!within_reach || need <= *within_reach) return {};
  return "its " + std::to_string(tasks) + " tasks need about " + readable_bytes(need) +
         " of memory for the evaluation, more than the " + readable_bytes(*within_reach) +
         " this program can have";
}

}  // namespace plenwick

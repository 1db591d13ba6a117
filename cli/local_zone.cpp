#include "cli/local_zone.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "base/calendar.h"

namespace plenwick::eval {
namespace {

constexpr int64_t day_seconds = 86400;

std::optional<ZoneState> state_at(int64_t at) {
  const std::time_t moment = static_cast<std::time_t>(at);
  std::tm local{};
  if (!localtime_r(&moment, &local)) return std::nullopt;
  return ZoneState{local.tm_gmtoff, local.tm_isdst > 0, local.tm_zone ? local.tm_zone : ""};
}

bool plain_name(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.front() == '/' || name.find("..") != std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
           c == '+' || c == '-' || c == '.';
  });
}

// The part of a path to a zone file that names the zone ("Europe/Berlin" of
// "/usr/share/zoneinfo/Europe/Berlin"); empty when the path is not in a
// zone folder.
std::string name_in_zone_folder(const std::string& path) {
  const std::string folder = "zoneinfo/";
  const size_t at = path.rfind(folder);
  if (at == std::string::npos) return {};
  std::string name = path.substr(at + folder.size());
  for (const char* variant : {"posix/", "right/"})
    if (name.rfind(variant, 0) == 0) name.erase(0, std::char_traits<char>::length(variant));
  return name;
}

std::string zone_folder() {
  const char* folder = std::getenv("TZDIR");
  return folder && *folder ? folder : "/usr/share/zoneinfo";
}

// TZ as the C library reads it: ":name" and "name" name a zone file in the
// zone folder, "/path" a zone file anywhere, "" is UTC, anything else a
// POSIX rule (only a plain one such as "UTC0" or "EST5EDT" is kept as a name).
std::string name_from_tz(std::string tz) {
  if (!tz.empty() && tz.front() == ':') tz.erase(0, 1);
  if (tz.empty()) return "UTC";
  if (tz.front() == '/') return name_in_zone_folder(tz);
  std::error_code error;
  if (plain_name(tz) && std::filesystem::is_regular_file(zone_folder() + "/" + tz, error)) return tz;
  const bool rule_without_dates = std::all_of(tz.begin(), tz.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-';
  });
  return rule_without_dates ? tz : std::string();
}

std::string name_from_system() {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) {
    if (std::string name = name_in_zone_folder(target.string()); !name.empty()) return name;
  }
  std::ifstream file("/etc/timezone");
  std::string line;
  if (std::getline(file, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
  }
  return {};
}

}  // namespace

std::string local_zone_name() {
  const char* tz = std::getenv("TZ");
  const std::string name = tz ? name_from_tz(tz) : name_from_system();
  return plain_name(name) ? name : "Plenwick local time";
}

std::vector<ZoneChange> local_zone_changes(const std::set<int64_t>& years) {
  // The stretches of time to look at, each year with a few days around it,
  // joined where they meet.
  const int64_t earliest = days_from_civil(1, 1, 2) * day_seconds;
  const int64_t latest = days_from_civil(9999, 12, 30) * day_seconds;
  std::vector<std::pair<int64_t, int64_t>> stretches;
  for (const int64_t year : years) {
    const int64_t from = std::max(earliest, (days_from_civil(year, 1, 1) - 3) * day_seconds);
    const int64_t to = std::min(latest, (days_from_civil(year + 1, 1, 1) + 3) * day_seconds);
    if (from >= to) continue;
    if (!stretches.empty() && from <= stretches.back().second) stretches.back().second = std::max(stretches.back().second, to);
    else stretches.emplace_back(from, to);
  }

  std::vector<ZoneChange> changes;
  for (const auto& [from, to] : stretches) {
    std::optional<ZoneState> current = state_at(from);
    if (!current) continue;
    if (changes.empty()) changes.push_back({from, *current, *current});
    else if (changes.back().after != *current) changes.push_back({from, changes.back().after, *current});
    // A day at a time; where the state differs at the day's end, the second
    // of the change by halving.
    for (int64_t at = from; at < to;) {
      const int64_t next = std::min(at + day_seconds, to);
      const std::optional<ZoneState> then = state_at(next);
      if (!then || *then == *current) {
        at = next;
        continue;
      }
      int64_t same = at, changed = next;
      while (changed - same > 1) {
        const int64_t middle = same + (changed - same) / 2;
        const std::optional<ZoneState> there = state_at(middle);
        if (there && *there == *current) same = middle;
        else changed = middle;
      }
      const std::optional<ZoneState> after = state_at(changed);
      if (!after) break;
      changes.push_back({changed, *current, *after});
      current = after;
      at = changed;
    }
  }
  return changes;
}

}  // namespace plenwick::eval

// The C library's local time zone (honouring TZ) as a calendar file names and
// describes it: a name, and the offsets from UTC it has over some years.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace plenwick::eval {

struct ZoneState {
  long offset = 0;           // seconds east of UTC
  bool daylight = false;     // summer time
  std::string abbreviation;  // "CET", "CEST"; empty when the zone has none
  bool operator==(const ZoneState&) const = default;
};

// From `at` (seconds since the epoch) on, the clocks keep `after` instead of
// `before`.
struct ZoneChange {
  int64_t at = 0;
  ZoneState before, after;
};

// The zone's name: TZ's zone name, else the zone /etc/localtime links to,
// else the line of /etc/timezone; "Plenwick local time" when none of them
// gives a plain zone name (letters, digits and "/_+-.": a POSIX rule such as
// "CET-1CEST,M3.5.0,M10.5.0/3" is none).
std::string local_zone_name();

// The zone over the given calendar years (each widened by a few days on
// both sides, and kept within the years 1 to 9999), in time order: the
// first entry is the state at the start of the earliest year (`before` equal
// to `after`), every later one a change of the clocks. Between two years
// far apart, a state that differs where the next year begins is a change at
// that point. Changes less than a day apart that undo each other are not seen.
std::vector<ZoneChange> local_zone_changes(const std::set<int64_t>& years);

}  // namespace plenwick::eval

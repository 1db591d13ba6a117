// Which tasks the "Listing all tasks" dialog shows for each of its buttons.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "model/schedule.h"

namespace plenwick {

enum class Listing { finished, going_on, may_going_on, today };

// Minutes left in the present day: 1439 at 00:00, 0 at 23:59. A local time
// that could not be worked out counts as hour -1 and minute -1.
int minutes_left_in_day(const std::optional<std::tm>& now);

// Whether a task of this status belongs to the listing. "Today" takes every
// status not above the minutes left in the day; the others take their own
// status code exactly.
bool is_listed(Listing listing, double status, int minutes_left);

// The names of the tasks of the listing, in list order, read under the map's
// lock.
std::vector<std::string> names_listed(const ScheduleMap& map, Listing listing, int minutes_left);

}  // namespace plenwick

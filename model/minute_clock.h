// The minute clock: the current local time as a schedule minute counted from
// the beginning year. Schedule minute 0 is 00:00 on 2 January of the
// beginning year; every completed year adds its full length.
#pragma once

#include <ctime>
#include <functional>
#include <optional>

#include "base/calendar.h"  // days_in_years
#include "model/schedule.h"

namespace plenwick {

// A reading of the local time; nullopt when the conversion failed.
using LocalTimeSource = std::function<std::optional<std::tm>()>;

// The C library's local time (honours TZ).
std::optional<std::tm> system_local_time();

// Replaces the source every later minute_clock() call reads (tests, the
// command-line tool); an empty function restores the system clock.
void set_local_time_source(LocalTimeSource source);

// A source that always answers the given local time.
LocalTimeSource fixed_local_time(int year, int month, int day, int hour, int minute);

double minute_clock(const ScheduleMap& map);
double minute_clock(const ScheduleMap& map, const LocalTimeSource& source);

}  // namespace plenwick

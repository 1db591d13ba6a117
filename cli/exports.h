// The machine-readable outputs of plenwick-eval: one JSON document, and an
// iCalendar file (RFC 5545) with one event per task that has bounds.
#pragma once

#include <ctime>
#include <string>

#include "cli/schedule_snapshot.h"

namespace plenwick::eval {

// `evaluated_at` is the local time the clock read (shown as "YYYY-MM-DD HH:MM").
std::string to_json(const ScheduleSnapshot& schedule, const std::string& evaluated_at);

// `stamp` is the moment of the export in UTC seconds (DTSTAMP). Event times
// are local times, as the schedule's minutes are, in the local time zone
// (TZID), which a VTIMEZONE describes over the years of the events.
std::string to_ics(const ScheduleSnapshot& schedule, std::time_t stamp);

// The UID of a task's event: stable for a name (a digest of its bytes);
// `occurrence` counts earlier tasks of the same name, so repeats stay apart.
std::string event_uid(const std::string& name, int occurrence);

}  // namespace plenwick::eval

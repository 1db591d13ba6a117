// A copy of an evaluated schedule for the exports of plenwick-eval (JSON,
// iCalendar, the timeline picture): every task with its bounds, status and
// report lines, every link, and the schedule minute it was evaluated at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/classification.h"
#include "model/schedule.h"

namespace plenwick::eval {

// What is known of a task's start, for drawing it and for the calendar.
enum class SpanKind {
  anchor,         // the first task: schedule minute 0 by definition
  range,          // earliest and latest start both known, earliest <= latest
  earliest_only,  // reached, but the latest start is not known (a cycle)
  none,           // not reached from the first task: no bounds
};

struct TaskSnapshot {
  int index = 0;
  std::string name;  // the model's bytes
  double earliest_start = 0, latest_start = 0, min_link = 0, max_link = 0, status = status_unset;
  Rule rule = Rule::unset;
  std::vector<std::string> lines;  // the report lines of the classification
  SpanKind kind = SpanKind::none;
  double from = 0, to = 0;         // the span in schedule minutes (kind != none)
};

struct LinkSnapshot {
  std::optional<int> from, to;  // task indexes; none for a name the list lacks
  std::string from_name, to_name;
  int32_t minutes = 0;
};

struct ScheduleSnapshot {
  std::string file;
  int32_t beginning_year = 0;
  double now = 0;  // the schedule minute of the evaluation
  std::vector<TaskSnapshot> tasks;
  std::vector<LinkSnapshot> links;
};

// The state name of a classification rule ("must_begin_now", ...; "unset"
// for none), for programs.
const char* state_name(Rule rule);

// The state in plain words, without numbers ("must begin now", "lies in the
// past", "not yet due" ...), for legends and labels.
const char* state_description(Rule rule);

// The state in plain words with its period, built from the classification's
// numbers: "must begin within 12 h 0 min", "not yet due: begins in
// 3 d 0 h 0 min", "going on". Never a code of the engine.
std::string status_text(const TaskSnapshot& task);

// The engine's numbers that are real bounds, minutes or links; none where
// it holds one of its codes for "no bound" (no chain found, a chain marked
// but not measured, a sum out of range) or a state code.
std::optional<double> known_earliest_start(const TaskSnapshot& task);
std::optional<double> known_latest_start(const TaskSnapshot& task);
// The smallest and the largest chain of links from the task as the row scan
// found them: a row without one leaves the task count as the smallest and 0
// as the largest.
std::optional<double> known_min_link(const TaskSnapshot& task, size_t task_count);
std::optional<double> known_max_link(const TaskSnapshot& task);
// The minutes of the status: up to the latest start (must begin before it),
// up to the earliest start (not yet due), 0 (must begin now); none for the
// other states, whose status is a code.
std::optional<double> known_status_minutes(const TaskSnapshot& task);

// The evaluated map as the run at minute `now` left it; `classified` holds
// the run's classification of each task by position (a task beyond it was
// not classified).
ScheduleSnapshot take_snapshot(const ScheduleMap& map, const std::string& file, double now,
                               const std::vector<Classification>& classified);

// A calendar date and time of day (proleptic Gregorian).
struct CivilTime {
  int64_t year;
  int month, day, hour, minute;
};

// Schedule minute 0 is 00:00 on 2 January of the beginning year; every
// minute after it is one minute of the calendar (whole minutes, rounded down).
CivilTime civil_time(int32_t beginning_year, double minute);
double schedule_minute(int32_t beginning_year, const CivilTime& time);

// "2026-01-02 00:00"
std::string format_civil(const CivilTime& t);

// The model's bytes as valid UTF-8: UTF-8 sequences stay, other bytes are
// read as Windows-1252. Control characters become U+FFFD.
std::string display_utf8(const std::string& bytes);

// A double as JSON or the text output writes it ("%.17g").
std::string exact_number(double v);

// Writes `content` to `path` through a temporary file in the same folder,
// renamed over the target once complete. False, with `error`, otherwise.
bool write_file_whole(const std::string& path, const std::string& content, std::string& error);

}  // namespace plenwick::eval

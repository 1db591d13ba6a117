// Classification of a task against the current schedule minute, with the
// report lines it writes.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "model/schedule.h"

namespace plenwick {

// The bounds a classification reads.
struct TaskBounds {
  double earliest_start = 0.0;
  double latest_start = 0.0;
  double min_link = 0.0;
  double max_link = 0.0;
};

// The rules of a classification, in the order they are tried: the first that
// applies decides. Numbered 1 to 7 in that order (the exports show the
// number); `unset` for a task no classification has reached.
enum class Rule : int {
  unset = 0,
  must_begin_before_latest = 1,  // between its earliest and latest start
  going_on = 2,
  may_be_going_on = 3,
  must_begin_now = 4,
  past = 5,
  begins_later = 6,
  unknown = 7,
};

struct Classification {
  Rule rule = Rule::unset;
  double status = 0.0;
  std::vector<std::string> lines;  // report lines, without line breaks
};

// Decides the state of a task named `name` at minute w.
Classification classify(const TaskBounds& bounds, const std::string& name, double w);

// Writes each line followed by a line break and a flush.
void write_lines(std::ostream& out, const std::vector<std::string>& lines);

// Classifies task i of the map (position in `tasks`) at minute w: stores its
// status, writes its report lines to `out` and returns the classification.
// Does nothing (and returns an unset one) when the list holds no task i.
Classification classify_task(ScheduleMap& map, int32_t i, double w, std::ostream& out);
Classification classify_task(ScheduleMap& map, int32_t i, double w);  // to standard output

// Classifies the first n tasks of the list (fewer when the list is shorter)
// in one walk under the map's lock, then writes their report lines.
void classify_tasks(ScheduleMap& map, int32_t n, double w, std::ostream& out);

// A double the way a stream with default settings writes it.
std::string format_number(double v);

}  // namespace plenwick

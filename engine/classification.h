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

struct Classification {
  int rule = 0;        // 1 to 7, the first rule that applies
  double status = 0.0;
  std::vector<std::string> lines;  // report lines, without line breaks
};

// Decides the state of a task named `name` at minute w.
Classification classify(const TaskBounds& bounds, const std::string& name, double w);

// Writes each line followed by a line break and a flush.
void write_lines(std::ostream& out, const std::vector<std::string>& lines);

// Classifies task i of the map (position in `tasks`) at minute w: stores its
// status and writes its report lines to `out`. Does nothing when the list
// holds no task i.
void classify_task(ScheduleMap& map, int32_t i, double w, std::ostream& out);
void classify_task(ScheduleMap& map, int32_t i, double w);  // to standard output

// Classifies the first n tasks of the list (fewer when the list is shorter)
// in one walk under the map's lock, then writes their report lines.
void classify_tasks(ScheduleMap& map, int32_t n, double w, std::ostream& out);

// A double the way a stream with default settings writes it.
std::string format_number(double v);

}  // namespace plenwick

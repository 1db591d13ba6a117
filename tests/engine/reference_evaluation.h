// A deliberately plain evaluation to check the engine against: a dense
// matrix of doubles, the four sweeps written out loop for loop, both closures
// rebuilt for every task, and the classification table as a chain of ifs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/schedule.h"

namespace plenwick::reference {

struct TaskOutcome {
  double earliest_start = 0.0;
  double latest_start = 0.0;
  double min_link = 0.0;
  double max_link = 0.0;
  double status = status_unset;
};

struct Outcome {
  std::vector<TaskOutcome> tasks;
  std::vector<std::string> lines;  // timing lines read "Thoi gian la *"
  double max_latest = 0.0;
  double min_earliest = 0.0;
  double tasks_done = 0.0;
};

// The plain matrix: rows from the map's task lines, links of the map.
class Matrix {
 public:
  Matrix(const ScheduleMap& map, double fill);
  int32_t size() const { return static_cast<int32_t>(cells_.size()); }
  // Cells outside read as the fill; writes to them are dropped.
  double get(int32_t r, int32_t c) const;
  void put(int32_t r, int32_t c, double v);

 private:
  double fill_;
  std::vector<std::vector<double>> cells_;
};

void mark_unreached_min(Matrix& m, int32_t n);
void relax_min(Matrix& m, int32_t n);
void mark_unreached_max(Matrix& m, int32_t n);
void relax_max(Matrix& m, int32_t n);

// The whole run over the map's tasks at minute w; the map is not changed.
Outcome evaluate(const ScheduleMap& map, double w);

// The same in two steps: the bounds of every task (status left unset), then
// the trace and the classification at minute w.
std::vector<TaskOutcome> bounds(const ScheduleMap& map);
Outcome evaluate(const ScheduleMap& map, const std::vector<TaskOutcome>& bounds, double w);

// Status and report lines of one classification.
TaskOutcome classify(TaskOutcome task, const std::string& name, double w, std::vector<std::string>& lines);

}  // namespace plenwick::reference

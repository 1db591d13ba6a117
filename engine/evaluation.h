// The evaluation run: bounds, progress counters and classification of every
// task of a loaded schedule, then the re-classification loop.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <stop_token>

#include "engine/classification.h"
#include "engine/matrix.h"
#include "model/schedule.h"

namespace plenwick {

struct EvaluationOptions {
  // Pause between two passes of the re-classification loop.
  std::chrono::milliseconds period = std::chrono::seconds(60);
  // A stop request ends the run or the loop at its next poll (while binding
  // the links, between blocks of matrix rows, and at once during the loop's
  // pause); a stopped run frees the map's matrix.
  std::stop_token stop;
  // Where the trace and report lines go; standard output when null.
  std::ostream* out = nullptr;
  // Whether the run goes on into the re-classification loop.
  bool enter_loop = true;
  // The current schedule minute; plenwick::minute_clock when empty.
  std::function<double(const ScheduleMap&)> clock;
  // Called after every pass of the loop with the pass number (from 1).
  std::function<void(int)> after_pass;
  // Called as the run classifies each task, with its position in the list.
  std::function<void(int32_t task, const Classification&)> classified;
  // Threads that close rows of the longest closure which do not depend on
  // each other; 0 takes up to two, as the machine has cores.
  int threads = 0;
};

// Runs the evaluation on the calling thread (the engine thread). Returns
// when the loop ends: `evaluated` cleared, a stop request, or no loop wanted.
void evaluation_run(ScheduleMap& map, const EvaluationOptions& options = {});

// Classifies the first n tasks (n read once at the start) every period
// until `evaluated` is false or a stop is requested. The clock is read
// afresh at the start of every pass.
void reclassify_loop(ScheduleMap& map, std::chrono::milliseconds period, const EvaluationOptions& options = {});
void reclassify_loop(ScheduleMap& map, int period_seconds, const EvaluationOptions& options = {});

// The smallest usable and the largest entry of a matrix row.
struct RowScan {
  double min_link = 0.0;
  double max_link = 0.0;
};
// min_link and max_link of task i for a run over n tasks, from row i of the
// run's matrix: the smallest integer view that is none of 0,
// 2147483647, -2147483648 and -1 (n when there is none), and the largest
// integer view, at least 0.
RowScan scan_row(const EvaluationMatrix& matrix, int32_t i, int32_t n);

}  // namespace plenwick

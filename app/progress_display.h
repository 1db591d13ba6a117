// The progress display of a running evaluation: the bar and the seconds
// left beside it, computed from the held schedule's counters.
#pragma once

#include <cstdint>
#include <string>

namespace plenwick {

struct ProgressReading {
  uint16_t bar_upper = 0;  // the bar's upper end: the low 16 bits of the task count
  int bar_position = 0;    // tasks done, truncated toward zero
  double estimate = 0.0;   // (task count - tasks done) * task seconds
  std::wstring text;       // e.g. "24 seconds", "1 second"
  bool done = false;       // the estimate is one second or less: hide and enable "Create ..."
};

// One reading of the display. The number shown is the estimate truncated
// toward zero and written in full, so estimates beyond the 32-bit range are
// shown without overflow.
ProgressReading progress_reading(int32_t task_count, double tasks_done, double task_seconds);

}  // namespace plenwick

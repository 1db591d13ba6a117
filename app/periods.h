// The fixed pauses of the worker threads. Tests shorten them.
#pragma once

#include <chrono>

namespace plenwick {

struct Periods {
  std::chrono::milliseconds activation_step{1000};  // activation wait for the first timing
  std::chrono::milliseconds progress_cycle{200};    // progress display refresh
  std::chrono::milliseconds announcement_cycle{10000};
  std::chrono::milliseconds box_fill_delay{600};    // announcement: blank until then
  std::chrono::milliseconds box_show_time{6000};    // announcement: text shown this long
  std::chrono::milliseconds reclassify{60000};      // engine: re-classification pass
};

}  // namespace plenwick

// The announcement line of the schedule editor: a static text that shows a
// short confirmation and clears itself after a while, by the toolkit's timer,
// so the line is painted while it shows and the dialog keeps taking input.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "ui/dialog.h"
#include "ui/timer.h"

namespace plenwick {

class AnnouncementLine {
 public:
  static constexpr std::chrono::milliseconds default_show_time{200};

  explicit AnnouncementLine(ui::Control line, std::chrono::milliseconds show_time = default_show_time);

  void set_show_time(std::chrono::milliseconds show_time) { show_time_ = show_time; }

  // Shows `text` and clears the line once it has been shown for the show
  // time. A newer message restarts the time and is not cleared early.
  void show(const std::wstring& text);

 private:
  ui::Control line_;
  std::atomic<std::chrono::milliseconds> show_time_;  // set from any thread
  ui::Timer clear_;
};

}  // namespace plenwick

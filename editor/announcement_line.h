// The announcement line of the schedule editor: a static text that shows a
// short confirmation and clears itself after a while. The text is set at
// once and cleared later by a timer thread, so the line is painted while it
// shows and the dialog keeps taking input meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ui/dialog.h"

namespace plenwick {

class AnnouncementLine {
 public:
  static constexpr std::chrono::milliseconds default_show_time{200};

  explicit AnnouncementLine(ui::Control line, std::chrono::milliseconds show_time = default_show_time);
  ~AnnouncementLine();
  AnnouncementLine(const AnnouncementLine&) = delete;
  AnnouncementLine& operator=(const AnnouncementLine&) = delete;

  void set_show_time(std::chrono::milliseconds show_time);

  // Shows `text` and clears the line once it has been shown for the show
  // time. A newer message restarts the time and is not cleared early.
  void show(const std::wstring& text);

 private:
  // State the timer thread and the queued clearing share; it outlives the
  // line when a queued call runs late.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    uint64_t generation = 0;  // raised by every show()
    std::chrono::steady_clock::time_point clear_at{};
    bool pending = false;
    bool stopping = false;
  };

  void run_timer();

  ui::Control line_;
  std::chrono::milliseconds show_time_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread timer_;
};

}  // namespace plenwick

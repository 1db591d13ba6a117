#include "ui/timer.h"

#include <wx/timer.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "ui/application.h"

namespace plenwick::ui {

// Shared by the Timer and the calls it queues to the GUI thread, which may
// run after the Timer has gone. The toolkit timer is made, used and deleted
// on the GUI thread only.
struct Timer::Core {
  std::mutex mutex;                 // guards generation and on_time
  std::recursive_mutex running;     // held while on_time runs
  uint64_t generation = 0;          // raised by every start and stop
  std::function<void()> on_time;    // emptied by the Timer's destructor
  wxTimer* timer = nullptr;         // GUI thread only
  uint64_t armed = 0;               // GUI thread only: the start the timer runs for

  ~Core() {
    // Normally the last holder is a call on the GUI thread. Elsewhere the
    // program is closing and the toolkit's timer ends with it.
    if (timer && is_gui_thread()) delete timer;
  }

  // GUI thread: the toolkit timer fired for the start numbered `started`.
  void fire(uint64_t started) {
    std::lock_guard<std::recursive_mutex> run(running);
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (generation != started || !on_time) return;
      call = on_time;
    }
    call();
  }
};

Timer::Timer(std::function<void()> on_time) : core_(std::make_shared<Core>()) {
  core_->on_time = std::move(on_time);
}

Timer::~Timer() {
  stop();
  {
    std::lock_guard<std::mutex> guard(core_->mutex);
    core_->on_time = nullptr;
  }
  // The toolkit timer is stopped and deleted on the GUI thread.
  post_to_gui([core = std::move(core_)]() mutable {
    if (core->timer) core->timer->Stop();
    core.reset();
  });
}

void Timer::start_once(std::chrono::milliseconds delay) {
  uint64_t started = 0;
  {
    std::lock_guard<std::mutex> guard(core_->mutex);
    started = ++core_->generation;
  }
  const int ms = static_cast<int>(std::clamp<long long>(delay.count(), 1, INT32_MAX));
  post_to_gui([core = core_, started, ms] {
    {
      std::lock_guard<std::mutex> guard(core->mutex);
      if (core->generation != started) return;  // stopped or started again since
    }
    if (!core->timer) {
      core->timer = new wxTimer();
      core->timer->Bind(wxEVT_TIMER, [weak = std::weak_ptr<Core>(core)](wxTimerEvent&) {
        if (auto alive = weak.lock()) alive->fire(alive->armed);
      });
    }
    core->armed = started;
    core->timer->StartOnce(ms);
  });
}

void Timer::stop() {
  {
    std::lock_guard<std::mutex> guard(core_->mutex);
    ++core_->generation;
  }
  // A run under way on the GUI thread finishes first; on the GUI thread
  // itself no run can be under way, except the one calling stop().
  std::lock_guard<std::recursive_mutex> wait(core_->running);
}

}  // namespace plenwick::ui

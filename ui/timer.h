// A one-shot timer of the toolkit: `on_time` runs on the GUI thread once the
// delay has passed, inside whatever event loop runs there (modal ones
// included). Start and stop from any thread.
//
//   ui::Timer clear([line] { line.set_text(L""); });
//   clear.start_once(std::chrono::milliseconds(200));  // restarts when running
//   clear.stop();                                      // nothing runs later
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace plenwick::ui {

class Timer {
 public:
  explicit Timer(std::function<void()> on_time);
  ~Timer();  // stops
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs `on_time` once after `delay`; a start while the timer runs moves the
  // time instead of adding a second run.
  void start_once(std::chrono::milliseconds delay);

  // After stop() returns, `on_time` does not start any more, and a run that
  // had begun on the GUI thread has finished (unless stop() is called from
  // that run itself).
  void stop();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace plenwick::ui

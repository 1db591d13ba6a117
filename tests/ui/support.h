// Helpers of the dialog layer's tests: dialogs run modally on the GUI thread
// or on a worker, with their results.
#pragma once

#include <atomic>
#include <thread>

#include "ui/application.h"
#include "ui/dialog.h"
#include "ui/testing.h"

namespace plenwick::ui::test {

inline constexpr int not_returned = -100;

using GuiRun = testing::GuiModalRun;

// Runs `dialog` modally on a worker thread of its own.
class WorkerRun {
 public:
  explicit WorkerRun(Dialog& dialog)
      : thread_([this, &dialog] {
          result_ = dialog.run_modal();
          done_ = true;
        }) {}
  ~WorkerRun() { thread_.join(); }
  bool wait_done() { return testing::wait_until([this] { return done_.load(); }); }
  bool done() const { return done_; }
  int result() const { return result_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<int> result_{not_returned};
  std::thread thread_;
};

}  // namespace plenwick::ui::test

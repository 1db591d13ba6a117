// The toolkit timer: one run on the GUI thread, restarts, stops, and its end
// on a worker while a run is under way.
#include "ui/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ui/application.h"
#include "ui/testing.h"

namespace plenwick::ui {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

TEST(Timer, RunsOnceOnTheGuiThreadAndARestartMovesTheTime) {
  std::atomic<int> runs{0};
  std::atomic<bool> on_gui{false};
  std::atomic<clock::time_point> ran_at{};
  Timer timer([&] {
    on_gui = is_gui_thread();
    ran_at = clock::now();
    ++runs;
  });
  timer.start_once(30ms);
  const auto restarted = clock::now();
  timer.start_once(150ms);
  ASSERT_TRUE(testing::wait_until([&] { return runs.load() == 1; }));
  EXPECT_TRUE(on_gui.load());
  EXPECT_GE(ran_at.load() - restarted, 140ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(runs.load(), 1);
  timer.start_once(1ms);  // a finished timer starts again
  EXPECT_TRUE(testing::wait_until([&] { return runs.load() == 2; }));
}

TEST(Timer, AStoppedOrDestroyedTimerDoesNotRun) {
  std::atomic<int> runs{0};
  {
    Timer stopped([&] { ++runs; });
    stopped.start_once(20ms);
    stopped.stop();
    auto destroyed = std::make_unique<Timer>([&] { ++runs; });
    destroyed->start_once(20ms);
    destroyed.reset();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(runs.load(), 0);
}

// A worker that stops the timer while its run is under way on the GUI thread
// goes on only once that run has finished: what the run touches may go with
// the timer.
TEST(Timer, StopOnAWorkerWaitsForARunUnderWay) {
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  auto timer = std::make_unique<Timer>([&] {
    started = true;
    std::this_thread::sleep_for(100ms);
    finished = true;
  });
  timer->start_once(1ms);
  ASSERT_TRUE(testing::wait_until([&] { return started.load(); }));
  timer.reset();
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace plenwick::ui

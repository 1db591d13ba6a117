// A thread group ends its threads' waits on a stop request, joins them all
// and starts nothing once it closes.
#include "base/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace plenwick {
namespace {

using std::chrono::hours;

TEST(ThreadGroup, StopRequestEndsLongWaitsAndJoinsEveryThread) {
  ThreadGroup group;
  std::atomic<int> interrupted{0};
  for (int i = 0; i < 3; ++i)
    group.spawn([&group, &interrupted] {
      if (!sleep_unless_stopped(group.stop_token(), hours(24))) ++interrupted;
    });
  EXPECT_TRUE(group.join_all());
  EXPECT_EQ(interrupted.load(), 3);
  EXPECT_EQ(group.running(), 0u);
}

TEST(ThreadGroup, StartsNothingOnceJoined) {
  ThreadGroup group;
  EXPECT_TRUE(group.join_all());
  std::atomic<bool> ran{false};
  group.spawn([&ran] { ran = true; });
  EXPECT_TRUE(group.join_all());
  EXPECT_FALSE(ran.load());
}

TEST(ThreadGroup, WaitWithoutStopRequestRunsItsWholePeriod) {
  std::stop_source never_stopped;
  EXPECT_TRUE(sleep_unless_stopped(never_stopped.get_token(), std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace plenwick

/*
 * Drives reclassify_loop and evaluation_run through the hooks in EvaluationOptions: the clock
 * lambda fixes the minute, after_pass inspects or edits the map between passes and can end the run
 * through a stop source, and a string stream takes the report. The loop tests start from a
 * hand-built map whose bounds are already set, so the expected statuses can be worked out by hand.
 * Two tests put the engine on its own thread and join it before they check the final state.
 */
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>

#include "engine/evaluation.h"
#include "model/editing.h"
#include "tests/engine/schedule_files.h"

namespace plenwick {
namespace {

using namespace std::chrono_literals;

// A map of tasks with fixed bounds (e = l = 10, min_link = max_link = 20),
// marked as evaluated.
std::unique_ptr<ScheduleMap> classified_map(const std::vector<std::string>& names) {
  auto map = std::make_unique<ScheduleMap>();
  auto guard = map->lock();
  for (const std::string& name : names) {
    BasicElement* t = map->tasks.append(name);
    // Equal earliest and latest starts leave no window between them: before 10 the task is still
    // to come, at 10 it is due, after that up to 10 + 20 = 30 it is going on, and beyond 30 it is
    // past.
    t->earliest_start = 10;
    t->latest_start = 10;
    t->min_link = 20;
    t->max_link = 20;
  }
  map->evaluated = true;
  return map;
}

double status_of(const ScheduleMap& map, int i) {
  auto guard = map.lock();
  return map.tasks.at(i)->status.load();
}

TEST(ReclassifyLoop, ReadsTheClockAtEveryPass) {
  auto map = classified_map({"wash"});
  const double minutes[] = {5, 10, 20, 35};
  int reading = 0;
  std::vector<double> statuses;
  std::stop_source stop;
  std::ostringstream out;
  EvaluationOptions options;
  options.out = &out;
  options.stop = stop.get_token();
  // The array holds one reading for each of four passes over the single task, so the stop in pass
  // 4 must end the loop before a fifth read.
  options.clock = [&](const ScheduleMap&) { return minutes[reading++]; };
  options.after_pass = [&](int pass) {
    statuses.push_back(status_of(*map, 0));
    if (pass == 4) stop.request_stop();
  };
  reclassify_loop(*map, 1ms, options);
  // Minute 5 gives 10 - 5 = 5, minute 10 gives 0, 20 lies within 10 + 20, and 35 lies beyond it.
  EXPECT_EQ(statuses, (std::vector<double>{5, 0, status_going_on, status_past}));
  // Six significant digits make the going-on and past codes print alike as 2.14748e+09, so the
  // status vector above is what tells them apart.
  EXPECT_EQ(out.str(), "wash must begins no later than 5 days\n"
                       "Day 0\nwash must begin today .......................\n" + std::string(50, '-') + "\n" +
                       "Day 2.14748e+09\nwash must still be continuing for these days\n" + std::string(50, '-') +
                       "\n" + "Da trai qua wash 2.14748e+09\n");
}

TEST(ReclassifyLoop, ReturnsAtOnceWhenNotEvaluated) {
  auto map = classified_map({"wash"});
  map->evaluated = false;
  int passes = 0;
  EvaluationOptions options;
  options.after_pass = [&](int) { ++passes; };
  reclassify_loop(*map, 60, options);  // would block for a minute if it paused
  EXPECT_EQ(passes, 0);
  EXPECT_EQ(status_of(*map, 0), status_unset);
}

TEST(ReclassifyLoop, EndsAfterThePauseOnceEvaluatedIsCleared) {
  auto map = classified_map({"wash"});
  int passes = 0;
  std::ostringstream out;
  EvaluationOptions options;
  options.out = &out;
  options.clock = [](const ScheduleMap&) { return 10.0; };
  options.after_pass = [&](int pass) {
    passes = pass;
    // Cleared inside the hook, so the loop has to notice it before a third pass begins.
    if (pass == 2) map->evaluated = false;
  };
  reclassify_loop(*map, 1ms, options);
  EXPECT_EQ(passes, 2);
}

TEST(ReclassifyLoop, KeepsItsTaskCountAndStopsAtTheEndOfAShortenedList) {
  auto map = classified_map({"a", "b", "c"});
  std::vector<int> lines_per_pass;
  std::ostringstream out;
  std::stop_source stop;
  EvaluationOptions options;
  options.out = &out;
  options.stop = stop.get_token();
  options.clock = [](const ScheduleMap&) { return 5.0; };  // one line per task
  size_t seen = 0;
  options.after_pass = [&](int pass) {
    const std::string text = out.str();
    // The stream keeps growing over the passes; counting from seen gives the lines of this pass
    // alone.
    lines_per_pass.push_back(static_cast<int>(std::count(text.begin() + seen, text.end(), '\n')));
    seen = text.size();
    auto guard = map->lock();
    if (pass == 1) add_task(map->tasks, "d");  // not classified: n was read once
    if (pass == 2) {
      remove_task(map->tasks, "a");
      remove_task(map->tasks, "b");
    }
    if (pass == 3) stop.request_stop();
  };
  reclassify_loop(*map, 1ms, options);
  // Pass 2 still covers a, b and c although d was appended. Once a and b are gone, c and d remain,
  // and pass 3 ends after two lines, short of the three tasks counted at the start.
  EXPECT_EQ(lines_per_pass, (std::vector<int>{3, 3, 2}));
  auto guard = map->lock();
  EXPECT_EQ(map->tasks.at(1)->name(), "d");
  EXPECT_EQ(map->tasks.at(1)->status.load(), status_unknown);  // classified in pass 3, bounds all 0
}

TEST(ReclassifyLoop, WithoutTasksItOnlyPauses) {
  auto map = classified_map({});
  std::ostringstream out;
  std::stop_source stop;
  EvaluationOptions options;
  options.out = &out;
  options.stop = stop.get_token();
  options.after_pass = [&](int pass) {
    if (pass == 3) stop.request_stop();
  };
  reclassify_loop(*map, 1ms, options);
  EXPECT_EQ(out.str(), "");
}

TEST(ReclassifyLoop, AStopRequestEndsTheDefaultPausePromptly) {
  auto map = classified_map({"wash"});
  std::ostringstream out;
  std::promise<void> first_pass;
  std::jthread engine([&](std::stop_token stop) {
    EvaluationOptions options;  // the 60-second period
    options.out = &out;
    options.stop = stop;
    options.clock = [](const ScheduleMap&) { return 0.0; };
    options.after_pass = [&](int pass) {
      // A promise can be set once and a second set_value would throw, hence the check on the pass
      // number.
      if (pass == 1) first_pass.set_value();
    };
    reclassify_loop(*map, options.period, options);
  });
  // Waiting here puts the stop request after the first classification, so the time measured is
  // that of leaving the pause.
  first_pass.get_future().wait();
  const auto asked = std::chrono::steady_clock::now();
  engine.request_stop();
  engine.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  EXPECT_EQ(status_of(*map, 0), 10);
}

TEST(EvaluationRun, RunsBesideTheEditor) {
  std::vector<std::string> names;
  std::vector<testing::LinkLine> links;
  for (int i = 0; i < 60; ++i) {
    names.push_back("t" + std::to_string(i));
    if (i) links.push_back(testing::link(names[i - 1], names[i], i));
  }
  auto map = testing::load("beside.schl", names, links);
  std::ostringstream out;
  std::stop_source stop;
  std::jthread engine([&] {
    EvaluationOptions options;
    options.out = &out;
    options.stop = stop.get_token();
    options.period = 1ms;
    options.clock = [](const ScheduleMap&) { return 100.0; };
    options.after_pass = [&](int pass) {
      if (pass == 20) stop.request_stop();
    };
    evaluation_run(*map, options);
  });
  while (!map->evaluated.load()) std::this_thread::yield();  // n has been read
  for (int round = 0; round < 200 && !stop.stop_requested(); ++round) {
    auto guard = map->lock();
    if (round % 2 == 0) {
      // Rounds 0 to 58 remove t59 down to t30; later even rounds name the same thirty again, which
      // are gone by then. t0 to t29 stay.
      remove_task(map->tasks, "t" + std::to_string(59 - round / 2 % 30));
    } else {
      add_task(map->tasks, "new" + std::to_string(round));
    }
    // Odd rounds link to the task just added, while even rounds pass a name that was never added.
    set_link(*map, "t0", "new" + std::to_string(round), round);
  }
  engine.join();
  EXPECT_TRUE(map->evaluated.load());
  // The sixty tasks were counted before the edits began, so the total must not follow the changing
  // list.
  EXPECT_EQ(map->tasks_done.load(), 60);
}

}  // namespace
}  // namespace plenwick

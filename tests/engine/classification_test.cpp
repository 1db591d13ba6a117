/*
 * Checks how a task is classified from its four bounds and the present time `w`, first as rule
 * number and status, then as report text, and last through the function that works on a task in a
 * map. The first two tests call classify() directly with made-up bounds. The last one shows that
 * classify_task() stores the status in the task and writes the same lines to a stream.
 */
#include "engine/classification.h"

#include <gtest/gtest.h>

#include <sstream>

namespace plenwick {
namespace {

const std::string dash_line(50, '-');

struct Row {
  TaskBounds bounds;
  double w;
  int rule;
  double status;
};

TEST(Classify, RulesInOrder) {
  const TaskBounds ten{10, 10, 20, 20};
  const TaskBounds leaf{30, 30, 3, 0};
  const TaskBounds wide{10, 100, 5, 50};
  const TaskBounds first{2147483648.0, 0.0, 1, 1};
  const TaskBounds zero{0.0, 0.0, 3, 0};
  // Several rules can fit one moment, so the order decides: `leaf` at 30 meets its start exactly,
  // yet rule 3 wins over rule 4. For `wide` at 12 the status is the time left to the latest start,
  // 100 - 12 = 88. It may still be going on up to 100 + 50 = 150 and is past at 151.
  const Row rows[] = {
      {ten, 5, 6, 5},
      {ten, 10, 4, 0},
      {ten, 20, 2, status_going_on},
      {ten, 30, 2, status_going_on},
      {ten, 35, 5, status_past},
      {leaf, 30, 3, status_may_going_on},  // not rule 4
      {leaf, 31, 2, status_going_on},
      {leaf, 40, 5, status_past},
      {wide, 12, 1, 88},
      {wide, 100, 3, status_may_going_on},
      {wide, 150, 3, status_may_going_on},
      {wide, 151, 5, status_past},
      {first, 0, 4, 0},
      {first, 100, 6, 2147483648.0 - 100},
      {first, -5, 6, 2147483648.0 + 5},
      {zero, 2, 2, status_going_on},
      {zero, 4, 7, status_unknown},
  };
  for (const Row& r : rows) {
    const Classification c = classify(r.bounds, "t", r.w);
    EXPECT_EQ(static_cast<int>(c.rule), r.rule) << "w=" << r.w << " e=" << r.bounds.earliest_start;
    EXPECT_EQ(c.status, r.status) << "w=" << r.w << " e=" << r.bounds.earliest_start;
  }
}

TEST(Classify, ReportLines) {
  struct Case {
    TaskBounds bounds;
    double w;
    std::vector<std::string> lines;
  };
  // Numbers are printed with six significant digits: 2147483648 - 1234567 = 2146249081 becomes
  // 2.14625e+09. Three different statuses read 2.14748e+09 here, so the wording tells them apart.
  const Case cases[] = {
      {{10, 100, 5, 50}, 12, {"Day 88", "wash must begins no later than 88 days", dash_line}},
      {{10, 10, 20, 20}, 20, {"Day 2.14748e+09", "wash must still be continuing for these days", dash_line}},
      {{30, 30, 3, 0}, 30, {"Day 2.14748e+09", "wash may still be continuing for these days", dash_line}},
      {{10, 10, 20, 20}, 10, {"Day 0", "wash must begin today .......................", dash_line}},
      {{10, 10, 20, 20}, 35, {"Da trai qua wash 2.14748e+09"}},
      {{2147483648.0, 0.0, 1, 1}, 1234567, {"wash must begins no later than 2.14625e+09 days"}},
      {{0, 0, 3, 0}, 4.5, {"Viec wash 0  4.5 0 chua biet ro "}},
  };
  for (const Case& c : cases) EXPECT_EQ(classify(c.bounds, "wash", c.w).lines, c.lines) << c.w;
}

TEST(ClassifyTask, StoresTheStatusAndFlushesEachLine) {
  ScheduleMap map;
  {
    auto guard = map.lock();
    map.tasks.append("dry");
  }
  // The bounds are set by hand, so no evaluation has to run first.
  BasicElement* task = map.tasks.first;
  task->earliest_start = 10;
  task->latest_start = 10;
  task->min_link = 20;
  task->max_link = 20;
  std::ostringstream out;
  classify_task(map, 0, 10, out);
  EXPECT_EQ(task->status.load(), 0.0);
  EXPECT_EQ(out.str(), "Day 0\ndry must begin today .......................\n" + dash_line + "\n");
  const std::string written = out.str();
  // Indexes past the end and below zero are accepted and write nothing.
  classify_task(map, 1, 10, out);  // no such task: nothing happens
  classify_task(map, -1, 10, out);
  EXPECT_EQ(out.str(), written);
}

}  // namespace
}  // namespace plenwick

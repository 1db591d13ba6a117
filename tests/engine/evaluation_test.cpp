/*
 * Runs the evaluation on small schedules and compares the bounds, counters and printed trace with
 * values worked out by hand. A run takes the tasks in order, computes and reports their bounds,
 * and can then enter a loop that classifies them again until a stop is requested. The tests fix
 * the clock through the options and end the loop from its own callback, so results do not depend
 * on the real time. Measured durations are masked where traces are compared.
 */
#include "engine/evaluation.h"
#include "engine/reference_sweeps.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

#include "tests/engine/schedule_files.h"

namespace plenwick {
namespace {

using testing::link;

const std::string dash_line(50, '-');

// The trace with every "Thoi gian la" value replaced by "*"; the values are
// seconds with their fractions.
std::string without_timings(const std::string& trace) {
  // The character class includes "e", "+" and "-" because very short times are printed with an
  // exponent, such as 1.2e-05.
  static const std::regex timing("Thoi gian la [0-9.e+-]+\n");
  return std::regex_replace(trace, timing, "Thoi gian la *\n");
}

// The options keep a pointer to `out`, so the stream must outlive the run. The clock returns the
// fixed `w` and ignores the map.
EvaluationOptions run_once(std::ostream& out, double w) {
  EvaluationOptions options;
  options.out = &out;
  options.enter_loop = false;
  options.clock = [w](const ScheduleMap&) { return w; };
  return options;
}

// Bounds in the order used by the tables below. A task that no link leads to has 2147483648 as
// earliest and 0 as latest start. One without outgoing links has the number of tasks as min_link
// and 0 as max_link.
struct Expected {
  double earliest, latest, min_link, max_link;
};

void expect_tasks(const ScheduleMap& map, const std::vector<Expected>& expected) {
  auto guard = map.lock();
  const BasicElement* t = map.tasks.first;
  // Walks the list alongside the expected rows. A list that is too short fails; tasks beyond the
  // given rows are not looked at.
  for (size_t i = 0; i < expected.size(); ++i, t = t->next) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->earliest_start.load(), expected[i].earliest) << t->name();
    EXPECT_EQ(t->latest_start.load(), expected[i].latest) << t->name();
    EXPECT_EQ(t->min_link.load(), expected[i].min_link) << t->name();
    EXPECT_EQ(t->max_link.load(), expected[i].max_link) << t->name();
  }
}

TEST(EvaluationRun, ChainOfThree) {
  auto map = testing::load("abc.schl", {"A", "B", "C"}, {link("A", "B", 10), link("B", "C", 20)});
  std::ostringstream out;
  evaluation_run(*map, run_once(out, 20));
  // B starts 10 after A, and C at 10 + 20 = 30. Nothing leads to A, so it keeps the starting
  // values, and C has no link onward, so its min_link is the task count 3.
  expect_tasks(*map, {{2147483648.0, 0, 10, 10}, {10, 10, 20, 20}, {30, 30, 3, 0}});
  EXPECT_EQ(map->max_latest.load(), 30);
  EXPECT_EQ(map->min_earliest.load(), 10);
  EXPECT_EQ(map->tasks_done.load(), 3);
  EXPECT_TRUE(map->evaluated.load());
  EXPECT_LE(map->task_seconds.load(), 1);
  // At time 20, B began at 10 and can last until 10 + 20, so it is continuing, while C has 30 - 20
  // = 10 days left. A's distance, 2147483648 - 20, prints as 2.14748e+09.
  EXPECT_EQ(without_timings(out.str()),
            "min of task 0 0\n"
            "max of task 0 2.14748e+09\n"
            "Thoi gian la *\n"
            "A must begins no later than 2.14748e+09 days\n"
            "min of task 1 10\n"
            "max of task 1 10\n"
            "Thoi gian la *\n"
            "Day 2.14748e+09\n"
            "B must still be continuing for these days\n" +
                dash_line +
                "\n"
                "min of task 2 30\n"
                "max of task 2 30\n"
                "Thoi gian la *\n"
                "C must begins no later than 10 days\n");
}

TEST(EvaluationRun, LaterRowsAreScannedAfterTheLongestClosure) {
  auto map = testing::load("abcd.schl", {"A", "B", "C", "D"},
                           {link("A", "B", 10), link("B", "C", 20), link("C", "D", 30)});
  std::ostringstream out;
  evaluation_run(*map, run_once(out, 0));
  // A's row is scanned while it holds just the direct link, so both its values are 10. By B's turn
  // the row also holds the path through C to D, 20 + 30 = 50, which becomes its max_link.
  expect_tasks(*map, {{2147483648.0, 0, 10, 10}, {10, 10, 20, 50}, {30, 30, 30, 30}, {60, 60, 4, 0}});
}

TEST(EvaluationRun, AMapWithoutTasksGoesStraightIntoTheLoop) {
  auto map = testing::load("empty.schl", {}, {});
  std::ostringstream out;
  std::stop_source stop;
  EvaluationOptions options = run_once(out, 0);
  options.enter_loop = true;
  options.stop = stop.get_token();
  int passes = 0;
  options.after_pass = [&](int pass) {
    passes = pass;
    // Without this request the loop would not end, as nothing else stops it in this test.
    stop.request_stop();
  };
  evaluation_run(*map, options);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(map->tasks_done.load(), 0);
  // With no task to time or compare, both values keep the large number they start from, yet the
  // map still counts as evaluated.
  EXPECT_EQ(map->task_seconds.load(), 2147483648.0);
  EXPECT_EQ(map->min_earliest.load(), 2147483648.0);
  EXPECT_TRUE(map->evaluated.load());
  EXPECT_EQ(out.str(), "");
}

TEST(EvaluationRun, TheLoopFollowsTheRun) {
  auto map = testing::load("loop.schl", {"A", "B"}, {link("A", "B", 10)});
  std::ostringstream out;
  std::stop_source stop;
  EvaluationOptions options = run_once(out, 10);
  options.enter_loop = true;
  options.stop = stop.get_token();
  options.after_pass = [&](int) { stop.request_stop(); };
  evaluation_run(*map, options);
  const std::string trace = without_timings(out.str());
  // B has no outgoing link (min_link 2, max_link 0): w = e = l is rule 3.
  const std::string pass = "A must begins no later than 2.14748e+09 days\n"
                           "Day 2.14748e+09\nB may still be continuing for these days\n" + dash_line + "\n";
  ASSERT_GE(trace.size(), pass.size());
  // A pass of the loop repeats just the report lines, without bounds or timings. The end of the
  // trace is compared first, and what precedes it must be the output of the single run.
  EXPECT_EQ(trace.substr(trace.size() - pass.size()), pass);
  EXPECT_EQ(trace.substr(0, trace.size() - pass.size()),
            "min of task 0 0\nmax of task 0 2.14748e+09\nThoi gian la *\n"
            "A must begins no later than 2.14748e+09 days\n"
            "min of task 1 10\nmax of task 1 10\nThoi gian la *\n"
            "Day 2.14748e+09\nB may still be continuing for these days\n" + dash_line + "\n");
}

TEST(EvaluationRun, AStopRequestEndsTheRun) {
  auto map = testing::load("stopped.schl", {"A", "B"}, {link("A", "B", 10)});
  std::ostringstream out;
  std::stop_source stop;
  // Requested before the run begins, so not even the first task is evaluated, nothing is printed
  // and no matrix is left.
  stop.request_stop();
  EvaluationOptions options = run_once(out, 0);
  options.enter_loop = true;
  options.stop = stop.get_token();
  evaluation_run(*map, options);
  EXPECT_EQ(map->tasks_done.load(), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(map->matrix, nullptr);
}

// The re-classification loop reads only the bounds: the matrix is let go of
// before it starts, and the bounds stay. A single run keeps it for its caller.
TEST(EvaluationRun, TheLoopRunsWithoutTheMatrix) {
  auto map = testing::load("let-go.schl", {"A", "B"}, {link("A", "B", 10)});
  std::ostringstream out;
  std::stop_source stop;
  EvaluationOptions options = run_once(out, 0);
  options.enter_loop = true;
  options.stop = stop.get_token();
  int passes = 0;
  options.after_pass = [&](int pass) {
    passes = pass;
    EXPECT_EQ(map->matrix, nullptr);
    // Going on to a second pass shows that the loop can repeat without the matrix.
    if (pass == 2) stop.request_stop();
  };
  evaluation_run(*map, options);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(map->matrix, nullptr);
  EXPECT_EQ(map->tasks.at(1)->latest_start.load(), 10);

  auto once = testing::load("kept.schl", {"A", "B"}, {link("A", "B", 10)});
  evaluation_run(*once, run_once(out, 0));
  EXPECT_NE(once->matrix, nullptr);
}

// Every task is counted and timed as it is finished, before its report
// lines; the time per task keeps its fractions, so a quick run estimates no
// time left.
TEST(EvaluationRun, CountsAndTimesEveryTaskAsItFinishes) {
  std::vector<std::string> tasks;
  std::vector<testing::LinkLine> links;
  for (int i = 0; i < 60; ++i) tasks.push_back("t" + std::to_string(i));
  // 7 and 60 have no common factor, so i * 7 + 3 modulo 60 reaches every task exactly once, and
  // none of the links leads back to its own task.
  for (int i = 0; i < 60; ++i) links.push_back(link(tasks[i], tasks[(i * 7 + 3) % 60], 5));
  auto map = testing::load("counted.schl", tasks, links);
  // Each line as it is flushed, with the counters at that moment.
  struct Seen {
    std::string line;
    double done, seconds;
  };
  std::vector<Seen> seen;
  struct Watch : std::stringbuf {
    std::function<void(const std::string&)> on_line;
    // Called when the stream is flushed. The text gathered so far is handed on and then cleared,
    // so the next call sees only what was written after this one, and 0 reports success.
    int sync() override {
      on_line(str());
      str("");
      return 0;
    }
  } watch;
  watch.on_line = [&](const std::string& line) {
    // Reads the counters during the flush, because after the run they would show only their final
    // values.
    seen.push_back({line, map->tasks_done.load(), map->task_seconds.load()});
  };
  std::ostream out(&watch);
  evaluation_run(*map, run_once(out, 0));
  EXPECT_EQ(map->tasks_done.load(), 60);
  int timed = 0;
  for (const Seen& s : seen) {
    if (s.line.rfind("Thoi gian la ", 0) != 0) continue;
    ++timed;
    // The first timing line must already see one finished task, the second two, and so on: the
    // counter is raised before the line is written.
    EXPECT_EQ(s.done, timed);
    EXPECT_GT(s.seconds, 0.0);
    EXPECT_LT(s.seconds, 1.0);
    EXPECT_EQ(s.line, "Thoi gian la " + format_number(s.seconds) + "\n");
  }
  EXPECT_EQ(timed, 60);
}

// The matrix's rows are the task lines the map was loaded with: tasks
// without a row read the fill everywhere.
TEST(EvaluationRun, TasksWithoutTaskLinesAreUnreached) {
  auto map = testing::load("no-lines.schl", {"A", "B"}, {link("A", "B", 10)});
  // Cleared after loading, so the tasks and the link are still in the map but the matrix gets no
  // rows. Both tasks then look unlinked and are still counted as done.
  map->task_lines.clear();
  std::ostringstream out;
  evaluation_run(*map, run_once(out, 0));
  expect_tasks(*map, {{2147483648.0, 0, 2, 0}, {2147483648.0, 0, 2, 0}});
  EXPECT_EQ(map->tasks_done.load(), 2);
}

// The evaluation works on what was loaded: the file is not read again, so
// one that is gone or rewritten since changes nothing.
TEST(EvaluationRun, TheFileIsNotReadAgain) {
  auto map = testing::load("gone.schl", {"A", "B"}, {link("A", "B", 10)});
  auto rewritten = testing::load("rewritten.schl", {"A", "B"}, {link("A", "B", 10)});
  std::filesystem::remove(map->load_path);
  // The new content swaps A and B, adds C and drops the link, so reading it again would change the
  // bounds and the count.
  testing::write_schedule_file("rewritten.schl", {"B", "A", "C"}, {});
  for (ScheduleMap* m : {map.get(), rewritten.get()}) {
    std::ostringstream out;
    evaluation_run(*m, run_once(out, 0));
    expect_tasks(*m, {{2147483648.0, 0, 10, 10}, {10, 10, 2, 0}});
    EXPECT_EQ(m->tasks_done.load(), 2);
  }
}

TEST(ScanRow, SkipsMarksAndFills) {
  auto map = testing::load("scan.schl", {"A", "B", "C", "D", "E"},
                           {link("A", "B", -1), link("A", "C", 0), link("A", "D", 7), link("A", "E", 3)});
  build_matrix(*map, max_fill);
  const RowScan scan = scan_row(*map->matrix, 0, 5);
  EXPECT_EQ(scan.min_link, 3);
  EXPECT_EQ(scan.max_link, 7);
  // E has no outgoing link. Its smallest value stays at the row length 5 and its largest at 0, the
  // same pair the evaluation stores for such a task.
  const RowScan empty = scan_row(*map->matrix, 4, 5);
  EXPECT_EQ(empty.min_link, 5);
  EXPECT_EQ(empty.max_link, 0);
}

}  // namespace
}  // namespace plenwick

// The engine against the plain reference on generated schedules.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>

#include "engine/evaluation.h"
#include "model/schedule_file.h"
#include "tests/engine/reference_evaluation.h"
#include "tests/engine/schedule_files.h"

namespace plenwick {
namespace {

// Splits the output into lines and masks the measured time, which differs from run to run: "Thoi
// gian la 0.012" becomes "Thoi gian la *". A line with anything else after the number is kept as
// it is and has to match exactly.
std::vector<std::string> lines_of(const std::string& text) {
  static const std::regex timing("^Thoi gian la [0-9.e+-]+$");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(std::regex_match(line, timing) ? "Thoi gian la *" : line);
  return lines;
}

// Runs both on the map (the engine last, as it changes the map) and
// compares everything they produce.
void expect_same_as_reference(ScheduleMap& map, const std::vector<reference::TaskOutcome>& bounds, double w,
                              const std::string& what) {
  const reference::Outcome expected = reference::evaluate(map, bounds, w);
  std::ostringstream out;
  EvaluationOptions options;
  options.out = &out;
  options.enter_loop = false;
  // Fixes the current minute at the w the reference was given; with a real clock the two would
  // judge the tasks at different times.
  options.clock = [w](const ScheduleMap&) { return w; };
  evaluation_run(map, options);

  EXPECT_EQ(lines_of(out.str()), expected.lines) << what;
  EXPECT_EQ(map.max_latest.load(), expected.max_latest) << what;
  EXPECT_EQ(map.min_earliest.load(), expected.min_earliest) << what;
  EXPECT_EQ(map.tasks_done.load(), expected.tasks_done) << what;
  // Held while the list is walked, because the next pointers are plain members, unlike the atomic
  // results read above.
  auto guard = map.lock();
  const BasicElement* t = map.tasks.first;
  for (size_t i = 0; i < expected.tasks.size(); ++i, t = t->next) {
    // Stops before a null task is read if the map holds fewer tasks than the reference reports. It
    // only leaves this function, so the tests check HasFailure themselves.
    ASSERT_NE(t, nullptr) << what;
    const reference::TaskOutcome& e = expected.tasks[i];
    EXPECT_EQ(t->earliest_start.load(), e.earliest_start) << what << " task " << i;
    EXPECT_EQ(t->latest_start.load(), e.latest_start) << what << " task " << i;
    EXPECT_EQ(t->min_link.load(), e.min_link) << what << " task " << i;
    EXPECT_EQ(t->max_link.load(), e.max_link) << what << " task " << i;
    EXPECT_EQ(t->status.load(), e.status) << what << " task " << i;
  }
}

// A schedule of up to 14 tasks with what the loader lets through: duplicate
// names, cycles, self-links, links to missing tasks, repeated links,
// 0-minute and negative links, lengths whose sums wrap past 32 bits and
// minutes fields that overflow, tasks listed in any order.
struct Generator {
  // The seed decides the whole schedule, so the number in a failure message is enough to generate
  // it again. Adding, removing or reordering draws changes what every seed stands for.
  explicit Generator(uint32_t seed) : rng(seed) {}

  // Both ends are included, so callers pass n - 1 as the upper end for an index.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  std::string minutes() {
    // Six of the ten draws go to the special lengths, one each, and the other four to ordinary
    // ones.
    switch (pick(0, 9)) {
      case 0: return "0";
      case 1: return std::to_string(pick(1, 3));
      case 2: return "-" + std::to_string(pick(1, 40));
      case 3: return std::to_string(pick(1 << 29, 1 << 30) * 2 - pick(0, 1));  // sums wrap
      case 4: return chance(50) ? "2147483647" : "99999999999";  // a mark's value, an overflow
      case 5: return "1073741824";  // twice this is exactly -2147483648
      default: return std::to_string(pick(1, 60));
    }
  }

  // Appends to both lists, so the caller passes empty ones. Links pick their ends from the names
  // already drawn, which is why the tasks come first.
  void make(std::vector<std::string>& tasks, std::vector<testing::LinkLine>& links) {
    const int n = pick(0, 14);
    // With n = 10 the small pool gives the names t0 to t5, so some must repeat. The large one
    // gives t0 to t11, where repeats can still happen but are fewer. The lower bound of 1 keeps
    // the pool usable for n of 0 or 1.
    const int name_pool = chance(30) ? std::max(1, n / 2) : n + 1;  // small pools repeat names
    for (int i = 0; i < n; ++i) tasks.push_back("t" + std::to_string(pick(0, name_pool)));
    const int count = n == 0 ? pick(0, 2) : pick(0, 3 * n);
    const bool dag_in_order = chance(30);
    for (int l = 0; l < count; ++l) {
      std::string from = n ? tasks[pick(0, n - 1)] : "x";
      std::string to = n ? tasks[pick(0, n - 1)] : "y";
      if (dag_in_order && n > 1) {
        // Stopping at n - 2 leaves at least one later line for the other end. The order is one of
        // lines, not names: with duplicate names such a link can still point backward.
        const int a = pick(0, n - 2);
        from = tasks[a];
        to = tasks[pick(a + 1, n - 1)];
      }
      if (chance(5)) from = "missing";
      if (chance(5)) to = "gone";
      // Comes after the two replacements, so a missing name can also end up linked to itself.
      if (chance(5)) to = from;
      links.push_back({from, to, minutes()});
      // The same pair again with a newly drawn length, which makes the result depend on which of
      // the two links counts.
      if (chance(10)) links.push_back({from, to, minutes()});
    }
  }

  // Half of the time picks a minute at a task's bound or one to either side, where a wrong
  // comparison shows. With an earliest start of 30 and a smallest link of 10, the third candidate
  // gives 39, 40 or 41. Without tasks there is no bound to pick, so the wide range is used.
  double minute(const std::vector<reference::TaskOutcome>& bounds) {
    if (!bounds.empty() && chance(50)) {
      const reference::TaskOutcome& t = bounds[pick(0, static_cast<int>(bounds.size()) - 1)];
      const double near[] = {t.earliest_start, t.latest_start, t.earliest_start + t.min_link,
                             t.latest_start + t.max_link, t.earliest_start + t.max_link};
      return near[pick(0, 4)] + pick(-1, 1);
    }
    return pick(-30, 300);
  }

  std::mt19937 rng;
};

TEST(RandomComparison, EngineAgreesWithThePlainEvaluation) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    Generator g(seed);
    std::vector<std::string> tasks;
    std::vector<testing::LinkLine> links;
    g.make(tasks, links);
    auto map = testing::load("random.schl", tasks, links);
    // Computed before the run because the minute is drawn from them, then handed on so the
    // reference need not work them out again.
    const auto bounds = reference::bounds(*map);
    expect_same_as_reference(*map, bounds, g.minute(bounds), "seed " + std::to_string(seed));
    // One broken rule tends to fail many seeds, so the first failing one ends the loop and keeps
    // the report short.
    if (HasFailure()) break;
  }
}

TEST(RandomComparison, LargerSchedules) {
  for (uint32_t seed = 1000; seed < 1012; ++seed) {
    Generator g(seed);
    std::vector<std::string> tasks;
    std::vector<testing::LinkLine> links;
    // More rows than the 14 that make can produce, and more than one block of 16.
    const int n = g.pick(20, 28);
    for (int i = 0; i < n; ++i) tasks.push_back("t" + std::to_string(g.pick(0, n)));
    for (int l = 0; l < 3 * n; ++l) links.push_back({tasks[g.pick(0, n - 1)], tasks[g.pick(0, n - 1)], g.minutes()});
    auto map = testing::load("larger.schl", tasks, links);
    expect_same_as_reference(*map, reference::bounds(*map), g.pick(0, 200), "seed " + std::to_string(seed));
    if (HasFailure()) break;
  }
}

// The rows are the map's task lines; edits since loading change its tasks,
// and the rows may then name other tasks than the map holds.
TEST(RandomComparison, TaskLinesThatDifferFromTheTasks) {
  for (uint32_t seed = 2000; seed < 2040; ++seed) {
    Generator g(seed);
    std::vector<std::string> tasks;
    std::vector<testing::LinkLine> links;
    g.make(tasks, links);
    auto map = testing::load("changed.schl", tasks, links);
    std::vector<std::string> other_tasks;
    std::vector<testing::LinkLine> other_links;
    g.make(other_tasks, other_links);
    // Only the lines are exchanged; the tasks and links stay those of the first draw. The two
    // lists can differ in length as well as in names, so there may be more rows than tasks or
    // fewer.
    map->task_lines = other_tasks;
    // The bounds are taken after the exchange, so that they belong to the new rows.
    expect_same_as_reference(*map, reference::bounds(*map), g.pick(-10, 100), "seed " + std::to_string(seed));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace plenwick

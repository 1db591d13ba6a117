// The evaluation run's closures against the four sweeps written out loop for
// loop, on schedules of every shape and of sizes around the vector width
// (8 lanes) and the block of rows (16).
#include "engine/fast_closure.h"
#include "engine/reference_sweeps.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "engine/evaluation.h"
#include "model/schedule_file.h"
#include "tests/engine/reference_evaluation.h"
#include "tests/engine/schedule_files.h"

namespace plenwick {
namespace {

enum class Shape { forward, cycles, duplicate_names, single_name };

const char* name_of(Shape s) {
  switch (s) {
    case Shape::forward: return "forward";
    case Shape::cycles: return "cycles";
    case Shape::duplicate_names: return "duplicate names";
    case Shape::single_name: return "single name";
  }
  return "?";
}

struct Random {
  explicit Random(uint32_t seed) : rng(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  // Mostly ordinary lengths, with the values the sweeps treat apart: 0, -1,
  // the marks' values, negative lengths, sums that wrap, an overflowing field.
  std::string minutes() {
    switch (pick(0, 11)) {
      case 0: return "0";
      case 1: return "-1";
      case 2: return "-" + std::to_string(pick(1, 50));
      case 3: return std::to_string(pick(1 << 29, 1 << 30) * 2 - pick(0, 1));
      case 4: return chance(50) ? "2147483647" : "99999999999";
      case 5: return "1073741824";
      default: return std::to_string(pick(1, 90));
    }
  }
  std::mt19937 rng;
};

struct Generated {
  std::vector<std::string> tasks;
  std::vector<testing::LinkLine> links;
};

Generated generate(Shape shape, int n, Random& r) {
  Generated g;
  for (int i = 0; i < n; ++i) {
    switch (shape) {
      case Shape::forward:
      case Shape::cycles: g.tasks.push_back("t" + std::to_string(i)); break;
      case Shape::duplicate_names: g.tasks.push_back("t" + std::to_string(r.pick(0, std::max(1, n / 3)))); break;
      case Shape::single_name: g.tasks.push_back("x"); break;
    }
  }
  if (n == 0) return g;
  const int per_task = r.pick(1, 4);
  for (int i = 0; i < n; ++i) {
    for (int l = 0; l < per_task; ++l) {
      int to = r.pick(0, n - 1);
      if (shape == Shape::forward) {
        if (i == n - 1) break;
        to = r.pick(i + 1, n - 1);
      }
      g.links.push_back({g.tasks[i], g.tasks[to], r.minutes()});
    }
    if (r.chance(10)) g.links.push_back({g.tasks[i], g.tasks[i], r.minutes()});  // self link
    if (shape == Shape::forward && i > 0 && r.chance(10))  // backward, but never a step
      g.links.push_back({g.tasks[i], g.tasks[r.pick(0, i - 1)], r.chance(50) ? "0" : "-1"});
  }
  if (r.chance(20)) g.links.push_back({"missing", g.tasks[0], "5"});
  if (!g.links.empty() && r.chance(30)) {  // a repeated link: the last one wins
    testing::LinkLine again = g.links[r.pick(0, static_cast<int>(g.links.size()) - 1)];
    again.minutes = r.minutes();
    g.links.push_back(again);
  }
  return g;
}

// The bounds and the longest-chain matrix from the plain sweeps.
struct Plain {
  std::vector<double> earliest, latest, min_link, max_link;
  std::vector<std::vector<double>> longest;
};

Plain plain_closures(const ScheduleMap& map) {
  const int32_t n = map.tasks.count.load();
  Plain p;
  reference::Matrix built(map, max_fill);
  reference::Matrix shortest(map, min_fill);
  reference::mark_unreached_min(shortest, n);
  reference::relax_min(shortest, n);
  reference::Matrix longest(map, max_fill);
  reference::mark_unreached_max(longest, n);
  reference::relax_max(longest, n);
  for (int32_t i = 0; i < n; ++i) {
    const reference::Matrix& scanned = i == 0 ? built : longest;
    double smallest = 2147483648.0, largest = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t v = integer_view(scanned.get(i, j));
      if (v != 0 && v != INT32_MAX && v != INT32_MIN && v != -1 && v < smallest) smallest = v;
      if (v > largest) largest = v;
    }
    p.min_link.push_back(smallest == 2147483648.0 ? n : smallest);
    p.max_link.push_back(largest);
    p.earliest.push_back(shortest.get(0, i));
    p.latest.push_back(longest.get(0, i));
  }
  for (int32_t r = 0; r < longest.size(); ++r) {
    p.longest.emplace_back();
    for (int32_t c = 0; c < longest.size(); ++c) p.longest.back().push_back(longest.get(r, c));
  }
  return p;
}

// Runs the evaluation and compares its results and its matrix with the
// plain sweeps'. Outside row 0 a cell the plain sweep marked and that never
// took a sum reads -1 there and 0 here: neither is ever a step, and no row
// scan tells them apart.
void expect_same_as_plain(ScheduleMap& map, const Plain& expected, int threads, const std::string& what) {
  std::ostringstream out;
  EvaluationOptions options;
  options.out = &out;
  options.enter_loop = false;
  options.threads = threads;
  options.clock = [](const ScheduleMap&) { return 50.0; };
  evaluation_run(map, options);

  auto guard = map.lock();
  const BasicElement* t = map.tasks.first;
  for (size_t i = 0; i < expected.earliest.size(); ++i, t = t->next) {
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->earliest_start.load(), expected.earliest[i]) << what << " task " << i;
    ASSERT_EQ(t->latest_start.load(), expected.latest[i]) << what << " task " << i;
    ASSERT_EQ(t->min_link.load(), expected.min_link[i]) << what << " task " << i;
    ASSERT_EQ(t->max_link.load(), expected.max_link[i]) << what << " task " << i;
  }
  const int32_t n = map.tasks.count.load();
  for (int32_t r = 0; r < static_cast<int32_t>(expected.longest.size()); ++r)
    for (int32_t c = 0; c < static_cast<int32_t>(expected.longest.size()); ++c) {
      double want = expected.longest[r][c];
      if (r > 0 && r < n && c < n && want == max_mark) want = max_fill;
      double got = matrix_cell(map, r, c);
      if (r > 0 && got == max_mark) got = max_fill;
      ASSERT_EQ(got, want) << what << " cell " << r << "," << c;
    }
}

TEST(FastClosures, AgreeWithThePlainSweepsOnEveryShapeAndSize) {
  const int sizes[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 18, 31, 33, 34, 47, 70};
  uint32_t seed = 1;
  for (Shape shape : {Shape::forward, Shape::cycles, Shape::duplicate_names, Shape::single_name})
    for (int n : sizes)
      for (int round = 0; round < 2; ++round, ++seed) {
        Random r(seed);
        const Generated g = generate(shape, n, r);
        const Plain expected = plain_closures(*testing::load("fast.schl", g.tasks, g.links));
        for (int threads : {1, 2}) {
          auto map = testing::load("fast.schl", g.tasks, g.links);
          expect_same_as_plain(*map, expected, threads,
                               std::string(name_of(shape)) + " n=" + std::to_string(n) + " seed " +
                                   std::to_string(seed) + " threads " + std::to_string(threads));
          if (HasFatalFailure()) return;
        }
      }
}

// Blocks of rows split where a row reads an earlier row of its block: rows
// with backward links at every distance from the block's start.
TEST(FastClosures, BackwardLinksInsideABlock) {
  for (int back = 1; back <= 17; ++back) {
    const int n = 40;
    Generated g;
    for (int i = 0; i < n; ++i) g.tasks.push_back("t" + std::to_string(i));
    for (int i = 0; i + 1 < n; ++i) g.links.push_back(testing::link(g.tasks[i], g.tasks[i + 1], 3 + i % 5));
    for (int i = back; i < n; i += 7) g.links.push_back(testing::link(g.tasks[i], g.tasks[i - back], 11));
    g.links.push_back(testing::link(g.tasks[n - 1], g.tasks[0], 2));
    auto map = testing::load("backward.schl", g.tasks, g.links);
    expect_same_as_plain(*map, plain_closures(*map), 1, "back " + std::to_string(back));
    if (HasFatalFailure()) return;
  }
}

// Sets the link cells of `cells` in a matrix built with max_fill.
void fill_built(EvaluationMatrix& m, const LinkCells& cells) {
  for (int32_t row = 0; row < cells.rows(); ++row)
    for (const LinkCells::Cell* c = cells.begin(row); c != cells.end(row); ++c) m.set(row, c->column, c->minutes);
}

// Rows that read earlier rows go in blocks of rows and tiles of columns:
// small ones, so that rows, blocks and tiles meet at every offset.
TEST(FastClosures, BlocksAndTilesOfEverySize) {
  struct Cut {
    int32_t block_rows, tile_columns;
    int threads;
  };
  const Cut cuts[] = {{1, 1, 1}, {2, 3, 1}, {3, 5, 2}, {5, 2, 1}, {4, 8, 2}, {7, 64, 1}, {32, 7, 2}, {64, 40, 2}};
  uint32_t seed = 500;
  for (Shape shape : {Shape::cycles, Shape::duplicate_names, Shape::single_name})
    for (int n : {2, 5, 9, 16, 23, 40, 90})
      for (int round = 0; round < 2; ++round, ++seed) {
        Random r(seed);
        const Generated g = generate(shape, n, r);
        auto map = testing::load("tiles.schl", g.tasks, g.links);
        const Plain expected = plain_closures(*map);
        LinkCells cells;
        ASSERT_TRUE(cells.bind(*map, g.tasks, {}));
        for (const Cut& cut : cuts) {
          EvaluationMatrix m(n, max_fill);
          fill_built(m, cells);
          LongestRows rows(m, cells, n);
          LongestRows::Options options;
          options.block_rows = cut.block_rows;
          options.tile_columns = cut.tile_columns;
          options.threads = cut.threads;
          std::vector<int32_t> done;
          ASSERT_TRUE(rows.close_rows(options, [&done](int32_t row) { done.push_back(row); }));
          ASSERT_EQ(done.size(), static_cast<size_t>(n));
          for (int32_t row = 0; row < n; ++row) {
            ASSERT_EQ(done[row], row);
            for (int32_t col = 0; col < n; ++col) {
              double want = expected.longest[row][col];
              double got = m.value(row, col);
              if (row > 0 && want == max_mark) want = max_fill;
              if (row > 0 && got == max_mark) got = max_fill;
              ASSERT_EQ(got, want) << name_of(shape) << " n=" << n << " seed " << seed << " block "
                                   << cut.block_rows << " tile " << cut.tile_columns << " threads " << cut.threads << " cell " << row << ","
                                   << col;
            }
          }
        }
      }
}

// A stop asked for while rows are closed ends the closing at once, with one
// thread or two: the second may be waiting for a tile the first will now
// never settle.
TEST(FastClosures, AStopEndsTheClosingOnEveryPath) {
  for (Shape shape : {Shape::forward, Shape::single_name, Shape::cycles})
    for (int threads : {1, 2})
      for (int32_t stop_after : {0, 1, 5, 20}) {
        Random r(77);
        const int n = 60;
        const Generated g = generate(shape, n, r);
        auto map = testing::load("stop.schl", g.tasks, g.links);
        LinkCells cells;
        ASSERT_TRUE(cells.bind(*map, g.tasks, {}));
        EvaluationMatrix m(n, max_fill);
        fill_built(m, cells);
        LongestRows rows(m, cells, n);
        std::stop_source stop;
        LongestRows::Options options;
        options.threads = threads;
        options.block_rows = 4;
        options.tile_columns = 8;
        options.stop = stop.get_token();
        int32_t done = 0;
        const bool finished = rows.close_rows(options, [&](int32_t) {
          if (++done > stop_after) stop.request_stop();
        });
        // Rows that read no earlier row may all be under way already when
        // the stop comes; then they are finished, and said to be.
        EXPECT_EQ(finished, done == n) << name_of(shape) << " threads " << threads << " after " << stop_after;
        if (shape != Shape::forward) {
          EXPECT_FALSE(finished) << name_of(shape) << " threads " << threads;
        }
      }
}

TEST(FastClosures, RowsAreIndependentOnlyWithoutUsableBackwardLinks) {
  auto independent = [](const std::vector<testing::LinkLine>& links) {
    auto map = testing::load("independent.schl", {"a", "b", "c"}, links);
    std::vector<std::string> names = {"a", "b", "c"};
    LinkCells cells;
    EXPECT_TRUE(cells.bind(*map, names, {}));
    EvaluationMatrix m(3, max_fill);
    return LongestRows(m, cells, 3).rows_independent();
  };
  using testing::link;
  EXPECT_TRUE(independent({link("a", "b", 5), link("b", "c", 5), link("c", "c", 5)}));
  EXPECT_TRUE(independent({link("a", "b", 5), link("c", "a", 0), link("b", "a", -1)}));
  EXPECT_FALSE(independent({link("a", "b", 5), link("c", "b", 1)}));
}

// One entry per pair of names, the last link winning, gives build_matrix's
// cells whatever the names are.
TEST(LinkCells, GiveTheCellsOfBuildMatrix) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Random r(seed);
    const Generated g = generate(r.chance(50) ? Shape::duplicate_names : Shape::cycles, r.pick(0, 20), r);
    auto map = testing::load("cells.schl", g.tasks, g.links);
    build_matrix(*map, max_fill);
    LinkCells cells;
    ASSERT_TRUE(cells.bind(*map, g.tasks, {}));
    ASSERT_EQ(cells.rows(), static_cast<int32_t>(g.tasks.size()));
    for (int32_t row = 0; row < cells.rows(); ++row) {
      std::vector<double> built(g.tasks.size(), max_fill);
      for (const LinkCells::Cell* c = cells.begin(row); c != cells.end(row); ++c) built[c->column] = c->minutes;
      for (int32_t col = 0; col < cells.rows(); ++col)
        ASSERT_EQ(built[col], matrix_cell(*map, row, col)) << "seed " << seed << " cell " << row << "," << col;
    }
  }
}

TEST(LinkCells, AStopRequestEndsTheBinding) {
  std::vector<std::string> tasks(3, "x");
  std::vector<testing::LinkLine> links(70000, testing::link("x", "x", 4));
  auto map = testing::load("many.schl", tasks, links);
  std::stop_source stop;
  stop.request_stop();
  LinkCells cells;
  EXPECT_FALSE(cells.bind(*map, tasks, stop.get_token()));
}

}  // namespace
}  // namespace plenwick

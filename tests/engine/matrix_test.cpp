/*
 * Checks the evaluation matrix on schedules small enough to work out by hand. Each test loads
 * tasks and links into a map, and build_matrix or a closure leaves its result in the map's matrix,
 * where matrix_cell reads it. The closures build the matrix themselves, while the single sweeps
 * work on one built beforehand, marking before relaxing. Row and column numbers follow the order
 * of the task lines, so reordering the tasks of a case changes which cell it must look at.
 */
#include "engine/matrix.h"
#include "engine/reference_sweeps.h"

#include <gtest/gtest.h>

#include "tests/engine/schedule_files.h"

namespace plenwick {
namespace {

using testing::link;
using testing::LinkLine;

struct ClosureCase {
  const char* what;
  std::vector<std::string> tasks;
  std::vector<LinkLine> links;
  int32_t column;  // cell (0, column) is checked
  // Expected values for the same cell, one per closure. With the shortcut A-C of 100 beside A-B-C,
  // the shortest is 10 + 20 = 30 and the longest stays 100.
  double shortest;
  double longest;
};

TEST(Closures, FirstRowAfterBothClosures) {
  // The values pin down what the sweeps do, which is less than a full path search. In the order A,
  // D, C, B the chain A-B-C-D adds up to 60, yet D stands before C and keeps its fill. In the
  // wrapping case 2147483638 + 20 becomes -2147483638, which the shortest closure keeps and the
  // longest does not.
  const ClosureCase cases[] = {
      {"chain A-B-C", {"A", "B", "C"}, {link("A", "B", 10), link("B", "C", 20)}, 2, 30, 30},
      {"shortcut A-C", {"A", "B", "C"}, {link("A", "B", 10), link("A", "C", 100), link("B", "C", 20)}, 2, 30, 100},
      {"chain A-B-C-D in order", {"A", "B", "C", "D"},
       {link("A", "B", 10), link("B", "C", 20), link("C", "D", 30)}, 3, 60, 60},
      {"order A, D, C, B: D stays unreached", {"A", "D", "C", "B"},
       {link("A", "B", 10), link("B", "C", 20), link("C", "D", 30)}, 1, min_fill, max_fill},
      {"order A, D, C, B: C", {"A", "D", "C", "B"},
       {link("A", "B", 10), link("B", "C", 20), link("C", "D", 30)}, 2, 30, 30},
      {"order A, D, C, B: B", {"A", "D", "C", "B"},
       {link("A", "B", 10), link("B", "C", 20), link("C", "D", 30)}, 3, 10, 10},
      {"the later of two links counts", {"A", "B"}, {link("A", "B", 5), link("A", "B", 7)}, 1, 7, 7},
      {"a 0-minute link is no step of the longest closure", {"A", "B", "C"},
       {link("A", "B", 0), link("B", "C", 5)}, 2, 5, max_fill},
      {"a 0-minute link's own task", {"A", "B"}, {link("A", "B", 0)}, 1, 0, 0},
      {"the first task itself", {"A", "B"}, {link("A", "B", 5)}, 0, min_fill, max_fill},
      {"a link to a missing task takes no part", {"A", "B"}, {link("A", "Z", 5), link("Z", "B", 5)}, 1,
       min_fill, max_fill},
      {"a duplicate name: links bind to the first, rows match both", {"A", "B", "A", "C"},
       {link("A", "C", 4)}, 3, 4, 4},
      {"a cycle back to the first task", {"A", "B"}, {link("A", "B", 3), link("B", "A", 4)}, 0, 7, 7},
      {"sums wrap past 32 bits", {"A", "B", "C"},
       {link("A", "B", 2147483647 - 9), link("B", "C", 20)}, 2, -2147483638.0, max_mark},
  };
  for (const ClosureCase& c : cases) {
    auto map = testing::load("closure.schl", c.tasks, c.links);
    ASSERT_TRUE(shortest_closure(*map)) << c.what;
    EXPECT_EQ(matrix_cell(*map, 0, c.column), c.shortest) << c.what;
    // Runs on the map the shortest closure has just changed, so it has to start again from the
    // links: in the shortcut case cell (0, 2) already holds 30, and 100 can only come from a fresh
    // matrix.
    ASSERT_TRUE(longest_closure(*map)) << c.what;
    EXPECT_EQ(matrix_cell(*map, 0, c.column), c.longest) << c.what;
  }
}

TEST(BuildMatrix, CellsHoldTheFillOrTheLink) {
  // No task is called Q, so the link B-Q has no column and leaves row 1 at the fill.
  auto map = testing::load("build.schl", {"A", "B", "A"}, {link("A", "B", 9), link("B", "Q", 1)});
  build_matrix(*map, min_fill);
  ASSERT_EQ(map->matrix->size(), 3);
  EXPECT_EQ(matrix_cell(*map, 0, 1), 9);
  EXPECT_EQ(matrix_cell(*map, 2, 1), 9);  // the second "A" row matches too
  EXPECT_EQ(matrix_cell(*map, 1, 0), min_fill);
  EXPECT_TRUE(map->matrix->holds_min_fill(1, 1));
  build_matrix(*map, max_fill);
  // max_fill is 0, so in this build a cell without a link reads the same as one with a 0-minute
  // link.
  EXPECT_EQ(matrix_cell(*map, 1, 0), 0.0);
  EXPECT_EQ(matrix_cell(*map, 0, 1), 9);
}

TEST(BuildMatrix, ARealMinus2147483648IsNotTheFill) {
  // The minutes field overflows to -2147483648, which reads like min_fill
  // as an integer but is a length: it marks other cells but never shrinks.
  auto map = testing::load("overflow.schl", {"A", "B", "C"},
                           {{"A", "B", "99999999999"}, {"B", "C", "1"}});
  build_matrix(*map, min_fill);
  EXPECT_EQ(matrix_cell(*map, 0, 1), -2147483648.0);
  EXPECT_FALSE(map->matrix->holds_min_fill(0, 1));
  mark_unreached_min(*map);
  EXPECT_EQ(matrix_cell(*map, 0, 2), min_mark);
  relax_min(*map);
  // Had relaxing taken the step through B, cell (0, 2) would hold -2147483648 + 1 = -2147483647
  // instead of the mark.
  EXPECT_EQ(matrix_cell(*map, 0, 1), -2147483648.0);
  EXPECT_EQ(matrix_cell(*map, 0, 2), min_mark);
}

// The rows are the task lines the map was loaded with, which may be fewer
// than its tasks.
TEST(BuildMatrix, FewerTaskLinesGiveASmallerMatrix) {
  auto map = testing::load("shrink.schl", {"A", "B", "C"}, {link("A", "B", 1), link("B", "C", 2)});
  // Drops the line of C while the task and the link B-C stay in the map, so the rows are A and B
  // alone.
  map->task_lines.pop_back();
  ASSERT_TRUE(shortest_closure(*map));
  EXPECT_EQ(map->matrix->size(), 2);
  EXPECT_EQ(matrix_cell(*map, 0, 1), 1);
  EXPECT_EQ(matrix_cell(*map, 0, 2), min_fill);  // outside: the fill
  EXPECT_EQ(matrix_cell(*map, 5, 0), min_fill);
  ASSERT_TRUE(longest_closure(*map));
  // A read outside the matrix gives the fill of the latest build, so the same cell that read
  // min_fill above now reads max_fill.
  EXPECT_EQ(matrix_cell(*map, 0, 2), max_fill);
}

TEST(BuildMatrix, RejectsAFillThatIsNoCellValue) {
  ScheduleMap map;
  // A fill has to be a whole number within signed 32 bits: 0.5 fails the first condition,
  // 4294967295 the second.
  EXPECT_THROW(EvaluationMatrix(2, 0.5), std::invalid_argument);
  EXPECT_THROW(EvaluationMatrix(2, 4294967295.0), std::invalid_argument);
  EXPECT_EQ(matrix_cell(map, 0, 0), max_fill);  // no matrix yet
}

TEST(Sweeps, StopBetweenRows) {
  auto map = testing::load("stop.schl", {"A", "B", "C"}, {link("A", "B", 1)});
  std::stop_source stop;
  // Requested before any sweep starts, so each of them has to notice it and return false instead
  // of finishing its rows.
  stop.request_stop();
  build_matrix(*map, min_fill);
  EXPECT_FALSE(mark_unreached_min(*map, stop.get_token()));
  EXPECT_FALSE(relax_min(*map, stop.get_token()));
  EXPECT_FALSE(longest_closure(*map, stop.get_token()));
}

}  // namespace
}  // namespace plenwick

// The evaluation run's way to the closures' results, without sweeping the
// whole matrix four times.
//
// What the run reads of the closures is row 0 of both and, for the row
// scans, every row of the longest-chain matrix. The sweeps do row 0 first,
// while every other row still holds what was built (marks never count as a
// step, and a row is only changed while it is swept), so:
//  - row 0 of either closure follows from row 0 and the links alone
//    (first_row_closure), in time linear in the tasks and the links;
//  - the longest closure's row i reads rows k < i already closed and rows
//    k > i as built. Its marks only matter in row 0: elsewhere a mark (-1)
//    and the fill (0) are both never a step and end up the same except for
//    cells that never receive a sum of 0 or more, which then read -1 where a
//    plain sweep leaves 0, a difference no row scan can see
//    (LongestRows::close_rows).
//
// The built cells come from LinkCells (link_cells.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/cell_values.h"
#include "engine/link_cells.h"
#include "engine/matrix.h"
#include "model/schedule.h"

namespace plenwick {

// Row 0 of the shortest closure over the first d rows and columns: exact
// cell values (min_fill included).
std::vector<double> shortest_first_row(const LinkCells& cells, int32_t d);

// The longest closure, row by row, on a matrix built with max_fill.
class LongestRows {
 public:
  struct Options {
    int threads = 1;         // rows that do not depend on each other are shared out
    std::stop_token stop;    // polled between blocks of rows and tiles of columns
    // Rows that read earlier rows go in blocks of this many rows, each
    // block's columns in tiles of this many columns.
    int32_t block_rows = 64;
    int32_t tile_columns = 512;
  };
  // Called with every row as soon as it is closed, in row order, from one
  // thread at a time.
  using RowDone = std::function<void(int32_t row)>;

  // `matrix` holds the built cells of `cells`; the sweep covers its first d
  // rows and columns.
  LongestRows(EvaluationMatrix& matrix, const LinkCells& cells, int32_t d);

  // Row 0 with its marks, then every other row. Returns false when stopped.
  bool close_rows(const Options& options, const RowDone& row_done);

  // Whether no usable link points from a row to an earlier column, so that
  // the rows do not read each other (tests).
  bool rows_independent() const { return forward_only_; }

  // How much work row i takes, roughly, against the other rows: a row reads
  // the rows after it when the rows are independent, and the rows before it
  // otherwise.
  double row_weight(int32_t i) const { return forward_only_ ? d_ - i : i + 1; }

 private:
  class Block;
  class Tiles;
  friend class Block;
  friend class Tiles;

  void close_first_row();
  bool close_sequential(const Options& options, const RowDone& row_done);
  bool close_shared(const Options& options, const RowDone& row_done);
  bool close_tiled(const Options& options, const RowDone& row_done);
  // The candidates a + M[k][j] over the usable cells of row k in columns
  // [from, to), into `best`.
  void add(int32_t a, int32_t k, int32_t* best, int32_t from, int32_t to) const;
  // Where a row's usable cells lie, once the row is closed.
  void note_closed(int32_t r);

  struct Usable {
    int32_t first = 0;
    int32_t end = 0;       // one past the last usable column
    bool listed = false;   // a built row with few cells: pushed from `cells`
  };

  EvaluationMatrix& m_;
  const LinkCells& cells_;
  int32_t d_;
  bool forward_only_ = true;
  std::vector<Usable> usable_;
  std::vector<const LinkCells::Cell*> after_diagonal_;  // per row: its first link cell right of the diagonal
};

}  // namespace plenwick

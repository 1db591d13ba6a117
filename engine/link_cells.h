// The link cells of an evaluation matrix: one entry per pair of names, the
// last link of the pair winning, spread over every row and column of those
// names. These are the cells that setting every matching cell for every link
// in list order gives, found in time linear in the links and the cells
// whatever the names are.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "model/schedule.h"

namespace plenwick {

// The link cells of the matrix built from a schedule's task lines: for every
// distinct row name the cells of its row, sorted by column.
class LinkCells {
 public:
  struct Cell {
    int32_t column;
    int32_t minutes;
  };

  // Binds the map's links to the rows named in `row_names` (the map's task
  // lines, in order). Returns false when `stop` was requested.
  bool bind(const ScheduleMap& map, const std::vector<std::string>& row_names, const std::stop_token& stop);

  int32_t rows() const { return static_cast<int32_t>(name_of_row_.size()); }
  // The cells of row r, sorted by column.
  const Cell* begin(int32_t r) const { return cells_.data() + first_cell_[name_of_row_[r]]; }
  const Cell* end(int32_t r) const { return cells_.data() + first_cell_[name_of_row_[r] + 1]; }
  // The first cell of row r at column `column` or later.
  const Cell* from_column(int32_t r, int32_t column) const;
  // The built value of cell (r, c) when it has a link.
  const Cell* find(int32_t r, int32_t c) const;

 private:
  std::vector<int32_t> name_of_row_;  // distinct name number of each row
  std::vector<size_t> first_cell_;    // per name number, into cells_, plus the end
  std::vector<Cell> cells_;
};

}  // namespace plenwick

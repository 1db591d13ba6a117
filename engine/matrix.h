// The evaluation matrix and its four sweeps.
//
// The matrix has one row and one column per task line of the schedule file;
// cell (r, c) holds a length from the task of line r to the task of line c,
// or a fill value or mark. Every value a cell can take is a 32-bit integer or
// min_fill (2147483648.0), so the matrix is stored densely as the cells'
// integer views plus, once a cell holds min_fill, one bit per cell that
// tells min_fill apart from a real -2147483648. value() gives back the exact
// double.
//
// The sweeps run i, j, k (k innermost) over the first n rows, n being the
// task count, with every update visible at once to the rest of the sweep.
// They are computed row by row with the same result: see matrix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "model/schedule.h"

namespace plenwick {

inline constexpr double min_fill = 2147483648.0;  // no link, shortest-chain matrix
inline constexpr double min_mark = 2147483647.0;  // reached, no length yet
inline constexpr double max_fill = 0.0;           // no link, longest-chain matrix
inline constexpr double max_mark = -1.0;

// The cells' integer views, row-major. A large table comes straight from the
// kernel, already zero and in huge pages where the system hands them out on
// request, so building a matrix writes little more than its links.
class CellTable {
 public:
  explicit CellTable(size_t cells);
  ~CellTable();
  CellTable(const CellTable&) = delete;
  CellTable& operator=(const CellTable&) = delete;
  int32_t* data() { return data_; }
  const int32_t* data() const { return data_; }
  size_t bytes() const { return bytes_; }

 private:
  int32_t* data_ = nullptr;
  size_t bytes_ = 0;
  void* mapped_ = nullptr;  // the mapping the table lies in, if it has its own
  size_t mapped_bytes_ = 0;
};

struct EvaluationMatrix {
  // `fill` must be min_fill or a whole number in the int32 range.
  EvaluationMatrix(int32_t rows, double fill);

  int32_t size() const { return size_; }
  double fill() const { return fill_; }
  // The exact content of a cell.
  double value(int32_t r, int32_t c) const;
  // The integer view of a cell.
  int32_t view(int32_t r, int32_t c) const { return view_.data()[index(r, c)]; }
  // Stores a length or any value that is a 32-bit integer or min_fill.
  void set(int32_t r, int32_t c, double v);
  bool holds_min_fill(int32_t r, int32_t c) const;
  // Bytes held by the cells.
  size_t bytes() const;

  // Raw access for the sweeps.
  int32_t* row_view(int32_t r) { return view_.data() + index(r, 0); }
  const int32_t* row_view(int32_t r) const { return view_.data() + index(r, 0); }
  uint64_t* row_big(int32_t r) { return big_.data() + static_cast<size_t>(r) * words_; }
  const uint64_t* row_big(int32_t r) const { return big_.data() + static_cast<size_t>(r) * words_; }
  size_t words_per_row() const { return words_; }

 private:
  size_t index(int32_t r, int32_t c) const {
    return static_cast<size_t>(r) * static_cast<size_t>(size_) + static_cast<size_t>(c);
  }
  int32_t size_;
  double fill_;
  size_t words_;               // 64-bit words per row of big_
  CellTable view_;
  std::vector<uint64_t> big_;  // bit set: the cell holds min_fill (empty while none does)
};

// Replaces the map's matrix with a fresh one whose rows and columns are the
// map's task lines: every cell holds `fill`, except the cells whose row
// and column names match the ends of a link, which hold its minutes (later
// links override earlier ones; links with a missing end take no part).
// `fill` must be min_fill or max_fill.
void build_matrix(ScheduleMap& map, double fill);

// The value of cell (r, c). A cell outside the matrix (a task beyond the
// task lines the map was loaded with) reads as the fill the matrix was
// built with, and as max_fill while the map has no matrix.
double matrix_cell(const ScheduleMap& map, int32_t r, int32_t c);

// The sweeps work on the map's matrix over min(task count, matrix size)
// rows. Each returns false, leaving the matrix part-swept, when `stop` is
// requested (polled once per row).
bool mark_unreached_min(ScheduleMap& map, std::stop_token stop = {});
bool relax_min(ScheduleMap& map, std::stop_token stop = {});
bool mark_unreached_max(ScheduleMap& map, std::stop_token stop = {});
bool relax_max(ScheduleMap& map, std::stop_token stop = {});

// build_matrix with min_fill, mark_unreached_min, relax_min.
bool shortest_closure(ScheduleMap& map, std::stop_token stop = {});
// build_matrix with max_fill, mark_unreached_max, relax_max.
bool longest_closure(ScheduleMap& map, std::stop_token stop = {});

}  // namespace plenwick

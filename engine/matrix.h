// The evaluation matrix.
//
// The matrix has one row and one column per task line of the schedule file;
// cell (r, c) holds a length from the task of line r to the task of line c,
// or a fill value or mark. Every value a cell can take is a 32-bit integer or
// min_fill (2147483648.0), so the matrix is stored densely as the cells'
// integer views plus, once a cell holds min_fill, one bit per cell that
// tells min_fill apart from a real -2147483648. value() gives back the exact
// double.
//
// The closures over it are computed by fast_closure.h; reference_sweeps.h
// holds the plain sweeps the tests compare them with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/cell_values.h"
#include "model/schedule.h"

namespace plenwick {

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
  // The content of cell (r, c); a cell outside the matrix (a task beyond the
  // task lines the map was loaded with) reads as the fill.
  double cell(int32_t r, int32_t c) const {
    return r < 0 || c < 0 || r >= size_ || c >= size_ ? fill_ : value(r, c);
  }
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

}  // namespace plenwick

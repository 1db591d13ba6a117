/*
 * Keeps a square table of int32 cells and, once a cell holds min_fill, one bit per cell beside it.
 * set() changes the integer view and the bit together, and value() asks the bit before it trusts
 * the view. Storage arrives zeroed, which lets the constructor skip writing a zero fill.
 */
#include "engine/matrix.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "engine/bit_rows.h"

namespace plenwick {

CellTable::CellTable(size_t cells) : bytes_(cells * sizeof(int32_t)) {
  constexpr size_t huge_page_bytes = size_t{2} << 20;
  if (bytes_ >= huge_page_bytes) {
    // Aligned to a huge page, so that the whole table can be backed by them.
    mapped_bytes_ = bytes_ + huge_page_bytes;
    // The spare 2 MiB covers the move up to a boundary: a 3 MiB table maps 5 MiB, and from 4 KiB
    // past a boundary the cells start 2044 KiB further on, with 3 MiB still to follow.
    void* p = ::mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapped_ = p;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(p) + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    data_ = reinterpret_cast<int32_t*>(aligned);
    (void)::madvise(data_, bytes_, MADV_HUGEPAGE);  // only a hint
  } else {
    // calloc may answer a request for nothing with null, which would pass for a failure below, so
    // an empty table asks for one cell.
    data_ = static_cast<int32_t*>(std::calloc(std::max<size_t>(cells, 1), sizeof(int32_t)));
    if (!data_) throw std::bad_alloc();
  }
}

CellTable::~CellTable() {
  if (mapped_) {
    ::munmap(mapped_, mapped_bytes_);
  } else {
    std::free(data_);
  }
}

EvaluationMatrix::EvaluationMatrix(int32_t rows, double fill)
    : size_(std::max<int32_t>(rows, 0)),
      fill_(fill),
      words_(words_for(size_)),
      view_(static_cast<size_t>(size_) * static_cast<size_t>(size_)) {
  if (fill != min_fill && integer_view(fill) != fill)
    throw std::invalid_argument("matrix fill must be a 32-bit integer or min_fill");
  if (integer_view(fill) != 0)
    std::fill(view_.data(), view_.data() + static_cast<size_t>(size_) * static_cast<size_t>(size_), integer_view(fill));
  if (fill == min_fill && size_ > 0) {
    big_.assign(static_cast<size_t>(size_) * words_, 0);
    const int rest = size_ & 63;
    for (int32_t r = 0; r < size_; ++r) {
      uint64_t* words = row_big(r);
      std::fill(words, words + words_, ~uint64_t{0});
      // With 70 columns rest is 6 and the last word becomes 63, so the bits past the last column
      // stay clear.
      if (rest) words[words_ - 1] = (uint64_t{1} << rest) - 1;
    }
  }
}

double EvaluationMatrix::value(int32_t r, int32_t c) const {
  return holds_min_fill(r, c) ? min_fill : static_cast<double>(view(r, c));
}

bool EvaluationMatrix::holds_min_fill(int32_t r, int32_t c) const {
  return !big_.empty() && test_bit(row_big(r), c);
}

void EvaluationMatrix::set(int32_t r, int32_t c, double v) {
  if (v == min_fill) {
    if (big_.empty()) big_.assign(static_cast<size_t>(size_) * words_, 0);
    set_bit(row_big(r), c);
  } else {
    // Checked before the bit is cleared, so a refused value leaves the cell as it was.
    if (integer_view(v) != v) throw std::invalid_argument("matrix cell must be a 32-bit integer or min_fill");
    if (!big_.empty()) clear_bit(row_big(r), c);
  }
  view_.data()[index(r, c)] = integer_view(v);
}

size_t EvaluationMatrix::bytes() const {
  return view_.bytes() + big_.capacity() * sizeof(uint64_t);
}

}  // namespace plenwick

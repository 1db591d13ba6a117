// LongestRows::Block: rows that read no earlier row, closed a block at a
// time (see fast_closure.cpp).
#pragma once

#include <cstring>
#include <vector>

#include "engine/fast_closure.h"
#include "engine/longest_row_kernels.h"

namespace plenwick {

using namespace longest_rows;  // a private part of fast_closure.cpp

// Rows that read no earlier row, a block at a time: their cells and their
// one run of candidates, apart from the matrix until the block is closed.
// Their cells left of the diagonal never change, and their only candidates
// come from the rows after them (k > i, below j), so a cell right of the
// diagonal is settled by the k = i step, those candidates and the k = j step.
class LongestRows::Block {
 public:
  explicit Block(LongestRows& owner) : owner_(owner), d_(owner.d_), zeros_(static_cast<size_t>(owner.d_), 0) {
    runs_.resize(static_cast<size_t>(lockstep_rows) * static_cast<size_t>(d_));
  }

  // Takes rows [first, end) as built into `cells` ((end - first) * d).
  void start(int32_t first, int32_t end, int32_t* cells) {
    first_ = first;
    end_ = end;
    cells_ = cells;
    for (int32_t i = first; i < end; ++i) {
      std::fill(run(i) + first, run(i) + d_, empty_run);
      std::memcpy(row(i), owner_.m_.row_view(i), sizeof(int32_t) * static_cast<size_t>(d_));
    }
  }

  // Settles columns [from, to) of every row in lockstep, each final cell
  // adding its row k to the row's candidates. Columns go four at a time: a
  // row settles them in order, each adding its row k to the other three,
  // then the four rows k go into the rest of the row's candidates in one
  // pass.
  void lockstep(int32_t from, int32_t to) {
    constexpr int32_t group_size = 4;
    for (int32_t k0 = from; k0 < to; k0 += group_size) {
      const int32_t k1 = std::min(to, k0 + group_size);
      for (int32_t i = first_; i < end_ && i < k1; ++i) {
        int32_t* row_i = row(i);
        int32_t* best = run(i);
        int32_t a[group_size] = {0, 0, 0, 0};
        const int32_t* rows[group_size] = {zeros_.data(), zeros_.data(), zeros_.data(), zeros_.data()};
        int n = 0;
        int32_t lo = d_, hi = 0;
        for (int32_t k = std::max(k0, i); k < k1; ++k) {
          const int32_t cell = settle(i, k, row_i, best);
          if (k == i || !usable(cell)) continue;
          const Usable& u = owner_.usable_[k];
          if (u.listed) {
            owner_.add(cell, k, best, k + 1, d_);
            continue;
          }
          const int32_t* row_k = owner_.m_.row_view(k);
          add_row(cell, row_k, best, std::max(k + 1, u.first), std::min(k1, u.end));
          a[n] = cell;
          rows[n++] = row_k;
          lo = std::min(lo, std::max(k1, u.first));
          hi = std::max(hi, u.end);
        }
        if (n > 0 && lo < hi) add_four_rows(a, rows[0], rows[1], rows[2], rows[3], best, lo, hi);
      }
    }
  }

  int32_t* row(int32_t i) { return cells_ + static_cast<size_t>(i - first_) * d_; }

 private:
  int32_t* run(int32_t i) { return runs_.data() + static_cast<size_t>(i - first_) * static_cast<size_t>(d_); }

  // Settles cell (i, k), k >= i, from the row's candidates, the k = i and
  // the k = j steps; returns it.
  int32_t settle(int32_t i, int32_t k, int32_t* row_i, const int32_t* best) const {
    int32_t cell = row_i[k];
    auto step = [&cell](int32_t a, int32_t b) { take_step<LongestChains>(cell, a, b); };
    if (i == k) {
      step(cell, cell);
    } else {
      step(row_i[i], cell);
      if (best[k] > cell) cell = best[k];
      if (usable(cell)) step(cell, owner_.m_.row_view(k)[k]);  // read only when needed
    }
    row_i[k] = cell;
    return cell;
  }

  LongestRows& owner_;
  const int32_t d_;
  int32_t first_ = 0;
  int32_t end_ = 0;
  int32_t* cells_ = nullptr;
  std::vector<int32_t> runs_;
  std::vector<int32_t> zeros_;  // a row with no usable cell, for groups of fewer than four
};

}  // namespace plenwick

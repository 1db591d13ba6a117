// LongestRows::Tiles: rows that read the rows before them, settled in place
// a block of rows and a tile of columns at a time (see fast_closure.cpp).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/fast_closure.h"
#include "engine/longest_row_kernels.h"

namespace plenwick {

using namespace longest_rows;  // a private part of fast_closure.cpp

// Rows that may read the rows before them, a block at a time, settled in
// place tile by tile (see above).
//
// A row k after row i that has few usable cells (listed) pushes its link
// cells into row i's runs: at the start with (i, k) as built for the
// columns below k, and once (i, k) is settled for the columns above k. Every
// other row k is dense: for each tile, row i adds the tile's columns of row
// k with (i, k) final when k lies left of the tile and as built when it lies
// right of it; for k inside the tile the row is done in the order of its
// cells, as a plain sweep does it.
class LongestRows::Tiles {
 public:
  // With two threads the work of a tile that needs nothing settled in the
  // last tile is shared by columns, the helper's part done into runs of its
  // own one tile ahead of the calling thread: the rows outside the block
  // with (i, k) as built (right of the tile), or final in a tile two back.
  Tiles(LongestRows& owner, int32_t block_rows, int32_t tile_columns, int threads)
      : owner_(owner),
        d_(owner.d_),
        tile_(tile_columns),
        tiles_per_block_((d_ + tile_ - 1) / tile_),
        zeros_(static_cast<size_t>(owner.d_), 0) {
    runs_.resize(static_cast<size_t>(3) * block_rows * static_cast<size_t>(d_));
    if (threads > 1) {
      helper_runs_.resize(static_cast<size_t>(3) * block_rows * static_cast<size_t>(d_));
      helper_ = std::jthread([this] { help(); });
    }
  }

  // The helper may be waiting for a block or for a tile to be settled: both
  // waits end.
  ~Tiles() {
    if (!helper_.joinable()) return;
    quit_.store(true);
    settled_.store(INT64_MAX, std::memory_order_release);
    settled_.notify_one();
    posted_.fetch_add(1, std::memory_order_release);
    posted_.notify_one();
  }

  // Closes rows [first, end), at most block_rows of them. Returns false,
  // the rows part-closed, when `stop` is requested (polled once per tile).
  bool close(int32_t first, int32_t end, const std::stop_token& stop) {
    first_ = first;
    end_ = end;
    for (int32_t i = first; i < end; ++i) start_row(i);
    const int64_t base = tiles_posted_;
    tiles_posted_ += tiles_per_block_;
    if (helper_.joinable()) {
      posted_.fetch_add(1, std::memory_order_release);
      posted_.notify_one();
    }
    for (int32_t t = 0; t < tiles_per_block_; ++t) {
      if (stop.stop_requested()) return false;
      const Tile tile = tile_at(t);
      if (helper_.joinable()) wait_for(helper_done_, base + t + 1);
      add_shared(tile, tile.c0, tile.split, false);
      add_recent(tile);
      for (int32_t i = first; i < end; ++i) settle_tile(i, tile.c0, tile.c1);
      if (helper_.joinable()) {
        settled_.store(base + t + 1, std::memory_order_release);
        settled_.notify_one();
      }
    }
    return true;
  }

 private:
  struct Tile {
    int32_t c0, c1;
    int32_t previous;  // where the tile before it starts
    int32_t split;     // the calling thread's columns of the shared work end here
  };

  Tile tile_at(int32_t t) const {
    Tile tile;
    tile.c0 = t * tile_;
    tile.c1 = std::min(d_, tile.c0 + tile_);
    tile.previous = std::max(0, tile.c0 - tile_);
    tile.split = tile.c1;
    if (!helper_.joinable()) return tile;
    // The calling thread also does the last tile's rows, the block's and the
    // tile's own: it takes that much less of the shared columns.
    const int32_t in_block = end_ - first_;
    const double shared = tile.previous + (d_ - tile.c1) - in_block;
    const double own = (tile.c0 - tile.previous) + in_block + (tile.c1 - tile.c0) / 2.0;
    const double part = shared > 0 ? std::clamp((shared - own) / (2 * shared), 0.0, 0.5) : 0.0;
    const int32_t width = tile.c1 - tile.c0;
    tile.split = tile.c0 + std::min(width, static_cast<int32_t>(part * width / 16 + 0.5) * 16);
    return tile;
  }

  static void wait_for(std::atomic<int64_t>& counter, int64_t at_least) {
    for (int64_t v = counter.load(std::memory_order_acquire); v < at_least; v = counter.load(std::memory_order_acquire))
      counter.wait(v, std::memory_order_acquire);
  }

  Runs runs(int32_t i, bool helper_runs = false) {
    const size_t row = static_cast<size_t>(i - first_);
    int32_t* base = runs_.data() + row * 3 * static_cast<size_t>(d_);
    Runs r{{base, base + d_, base + 2 * static_cast<size_t>(d_)}, {nullptr, nullptr, nullptr}};
    if (!helper_runs_.empty()) {
      int32_t* helper_part = helper_runs_.data() + row * 3 * static_cast<size_t>(d_);
      for (int which = 0; which < 3; ++which) r.second_half[which] = helper_part + which * static_cast<size_t>(d_);
    }
    if (helper_runs) std::swap(r.best, r.second_half);
    return r;
  }

  // Whether row i reads row k through the tiles (rather than by pushing a
  // listed row's cells), and where row k's usable cells may lie as row i
  // sees it.
  bool dense_for(int32_t i, int32_t k) const { return k < i || !owner_.usable_[k].listed; }
  void clip(int32_t i, int32_t k, int32_t& from, int32_t& to) const {
    if (k >= first_ && k < i) return;  // being closed in this block: anywhere
    from = std::max(from, owner_.usable_[k].first);
    to = std::min(to, owner_.usable_[k].end);
  }

  // a + row k over the columns [from, to) into `best`, row k dense.
  void add_dense(int32_t i, int32_t a, int32_t k, int32_t* best, int32_t from, int32_t to) {
    clip(i, k, from, to);
    if (from < to) add_row(a, owner_.m_.row_view(k), best, from, to);
  }

  void start_row(int32_t i) {
    const Runs r = runs(i);
    for (int which = 0; which < 3; ++which) std::fill(r.best[which], r.best[which] + d_, empty_run);
    const int32_t* row_i = owner_.m_.row_view(i);
    for (const LinkCells::Cell* c = owner_.cells_.begin(i); c != owner_.cells_.end(i) && c->column < d_; ++c) {
      const int32_t k = c->column;
      if (k != i && usable(row_i[k]) && !dense_for(i, k)) owner_.add(row_i[k], k, r.best[2], 0, k);  // listed, below k
    }
  }


  // The rows k in [k_from, k_to), outside the block and all read into the
  // same run, over the columns [from, to) into every row of the block: k
  // lies on the same side of all of them. Four rows k go at a time, in one
  // pass over each row's candidates; a row's (i, k) that is no step takes
  // a row with no usable cell in its place. Outside a row's usable span
  // every cell is no step, so the four share the union of their spans.
  void add_rows_outside(int32_t k_from, int32_t k_to, int32_t from, int32_t to, int which, bool helper_runs) {
    const int32_t* const none = zeros_.data();
    for (int32_t k = k_from; k < k_to;) {
      int32_t ks[4];
      const int32_t* rows[4];
      int n = 0;
      int32_t lo = to, hi = from;
      for (; k < k_to && n < 4; ++k) {
        if (k >= end_ && owner_.usable_[k].listed) continue;
        int32_t f = from, t = to;
        clip(first_, k, f, t);
        if (f >= t) continue;
        ks[n] = k;
        rows[n++] = owner_.m_.row_view(k);
        lo = std::min(lo, f);
        hi = std::max(hi, t);
      }
      if (n == 0) continue;
      for (int32_t i = first_; i < end_; ++i) {
        const int32_t* row_i = owner_.m_.row_view(i);
        int32_t a[4] = {0, 0, 0, 0};
        const int32_t* read[4] = {none, none, none, none};
        bool any = false;
        for (int r = 0; r < n; ++r) {
          if (!usable(row_i[ks[r]])) continue;
          a[r] = row_i[ks[r]];
          read[r] = rows[r];
          any = true;
        }
        if (any) add_four_rows(a, read[0], read[1], read[2], read[3], runs(i, helper_runs).best[which], lo, hi);
      }
    }
  }

  // The rows outside the block in [k_from, k_to): those before the block
  // into run `before`, those after it into run `after`.
  void add_rows_around_block(int32_t k_from, int32_t k_to, int32_t from, int32_t to, int before, int after,
                             bool helper_runs) {
    add_rows_outside(k_from, std::min(k_to, first_), from, to, before, helper_runs);
    add_rows_outside(std::max(k_from, end_), k_to, from, to, after, helper_runs);
  }

  // The rows outside the block left of the previous tile, with (i, k) final,
  // and right of the tile, with (i, k) as built, over the columns [from, to).
  void add_shared(const Tile& tile, int32_t from, int32_t to, bool helper_runs) {
    if (from >= to) return;
    add_rows_around_block(0, tile.previous, from, to, 0, 1, helper_runs);
    add_rows_around_block(tile.c1, d_, from, to, 1, 2, helper_runs);
  }

  // The rows outside the block in the previous tile, with (i, k) final.
  void add_recent(const Tile& tile) {
    add_rows_around_block(tile.previous, tile.c0, tile.c0, tile.c1, 0, 1, false);
  }

  void help() {
    int64_t seen = 0;
    int64_t base = 0;
    for (;;) {
      for (int64_t p = posted_.load(std::memory_order_acquire); p == seen; p = posted_.load(std::memory_order_acquire))
        posted_.wait(p, std::memory_order_acquire);
      ++seen;
      if (quit_.load()) return;
      std::fill(helper_runs_.begin(), helper_runs_.begin() + 3 * static_cast<ptrdiff_t>(end_ - first_) * d_, empty_run);
      for (int32_t t = 0; t < tiles_per_block_; ++t) {
        // Two tiles back must be settled: (i, k) is final left of the
        // previous tile.
        if (t >= 2) wait_for(settled_, base + t - 1);
        if (quit_.load()) return;
        const Tile tile = tile_at(t);
        add_shared(tile, tile.split, tile.c1, true);
        helper_done_.store(base + t + 1, std::memory_order_release);
        helper_done_.notify_one();
      }
      base += tiles_per_block_;
    }
  }

  // Row i's cells of the tile, in place: the rows of the block, then the
  // rows inside the tile with (i, k) as built, then the cells in order, each
  // final cell adding its row to the cells after it.
  void settle_tile(int32_t i, int32_t c0, int32_t c1) {
    int32_t* row_i = owner_.m_.row_view(i);
    const Runs r = runs(i);
    for (int32_t k = first_; k < end_; ++k) {
      if (k == i || (k >= c0 && k < c1) || !dense_for(i, k) || !usable(row_i[k])) continue;
      const int which = k < c0 ? (k < i ? 0 : 1) : (k < i ? 1 : 2);
      add_dense(i, row_i[k], k, r.best[which], c0, c1);
    }
    for (int32_t k = c0 + 1; k < c1; ++k)
      if (k != i && dense_for(i, k) && usable(row_i[k])) add_dense(i, row_i[k], k, r.best[k < i ? 1 : 2], c0, k);
    for (int32_t j = c0; j < c1; ++j) {
      settle(i, j, row_i, r, owner_.m_.row_view(j)[j]);
      if (j == i || !usable(row_i[j])) continue;
      if (dense_for(i, j)) {
        add_dense(i, row_i[j], j, r.best[j < i ? 0 : 1], j + 1, c1);
      } else {
        owner_.add(row_i[j], j, r.best[1], j + 1, d_);
      }
    }
  }

  LongestRows& owner_;
  const int32_t d_;
  const int32_t tile_;
  const int32_t tiles_per_block_;
  int32_t first_ = 0;
  int32_t end_ = 0;
  std::vector<int32_t> runs_;
  std::vector<int32_t> zeros_;  // a row with no usable cell
  // The helper's runs, and how it learns of blocks and tells of tiles: a
  // block is posted once its rows are started and the rows before it are
  // closed; the calling thread reads a tile's helper runs once the tile is
  // counted done.
  std::vector<int32_t> helper_runs_;
  int64_t tiles_posted_ = 0;
  std::atomic<int64_t> posted_{0};
  std::atomic<int64_t> helper_done_{0};  // tiles, counted over every block
  std::atomic<int64_t> settled_{0};      // tiles the calling thread settled
  std::atomic<bool> quit_{false};
  std::jthread helper_;  // last: it goes first
};

}  // namespace plenwick

#include "engine/fast_closure.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "engine/first_row_closure.h"
#include "engine/longest_row_kernels.h"
#include "engine/longest_rows_block.h"
#include "engine/longest_rows_tiles.h"

namespace plenwick {

// ---------------------------------------------------------------------------
// The longest closure's other rows.
//
// Row i is swept like this (reference_sweeps.cpp): with (i, k) as it was
// before the sweep, every k adds row k into the candidates of the columns
// below k (phase A); then for k in increasing order cell (i, k) is settled
// and, now final, adds row k into the candidates of the columns above k
// (phase B). The candidates fall into three runs by where k lies against i
// and j, with the k = i and k = j steps replayed between them when a cell is
// settled. Row k is closed when k < i and as built when k > i.
//
// When no usable built cell lies left of the diagonal, no row ever reads an
// earlier row (Block): the rows of a block of lockstep_rows (32) go in lockstep
// over every column, sharing each pass over a row k, and blocks can be
// closed on two threads, each block's rows going into the matrix only once
// every earlier block is closed.
//
// Otherwise rows read the rows before them (Tiles): rows go in blocks, and
// the columns of a block in tiles. For each tile the rows of the block go in
// order, and row i settles its cells of the tile in place, reading only the
// tile's columns of the other rows: closed for the rows before i (the
// earlier rows of the block settled this tile already) and as built for the
// rows after i (they have not). Row i's own cells right of the tile are
// still as built, those left of it final, just as a plain sweep of the row
// sees them. So the tile's columns of the whole matrix are read from memory
// once per block instead of once per row.
// ---------------------------------------------------------------------------

using namespace longest_rows;

std::vector<double> shortest_first_row(const LinkCells& cells, int32_t d) {
  const std::vector<int64_t> row = first_row_closure<ShortestChains>(cells, d);
  return std::vector<double>(row.begin(), row.end());
}

// ---------------------------------------------------------------------------
// LongestRows
// ---------------------------------------------------------------------------

LongestRows::LongestRows(EvaluationMatrix& matrix, const LinkCells& cells, int32_t d)
    : m_(matrix),
      cells_(cells),
      d_(d),
      usable_(static_cast<size_t>(d)),
      after_diagonal_(static_cast<size_t>(d)) {
  for (int32_t r = 0; r < d; ++r) {
    Usable& u = usable_[r];
    int32_t count = 0;
    u.first = d;
    u.end = 0;
    for (const LinkCells::Cell* c = cells.begin(r); c != cells.end(r) && c->column < d; ++c) {
      if (!usable(c->minutes)) continue;
      ++count;
      u.first = std::min(u.first, c->column);
      u.end = c->column + 1;
      if (c->column < r) forward_only_ = false;
    }
    // A row is listed where walking its cells costs less than a pass of
    // the vector loop over the columns they span.
    u.listed = count <= std::max<int32_t>(8, (u.end - u.first) / 8);
    after_diagonal_[r] = cells.from_column(r, r + 1);
  }
}

void LongestRows::note_closed(int32_t r) {
  const int32_t* row = m_.row_view(r);
  Usable& u = usable_[r];
  u.listed = false;
  u.first = 0;
  while (u.first < d_ && !usable(row[u.first])) ++u.first;
  u.end = d_;
  while (u.end > u.first && !usable(row[u.end - 1])) --u.end;
}

void LongestRows::add(int32_t a, int32_t k, int32_t* best, int32_t from, int32_t to) const {
  const Usable& u = usable_[k];
  from = std::max(from, u.first);
  to = std::min(to, u.end);
  if (from >= to) return;
  if (!u.listed) {
    add_row(a, m_.row_view(k), best, from, to);
    return;
  }
  const LinkCells::Cell* c = from == k + 1 ? after_diagonal_[k] : cells_.from_column(k, from);
  for (; c != cells_.end(k) && c->column < to; ++c) {
    if (!usable(c->minutes)) continue;
    const int32_t s = wrapping_sum(a, c->minutes);
    if (s > best[c->column]) best[c->column] = s;
  }
}

void LongestRows::close_first_row() {
  const std::vector<int64_t> row = first_row_closure<LongestChains>(cells_, d_);
  int32_t* cells = m_.row_view(0);
  for (int32_t j = 0; j < d_; ++j) cells[j] = static_cast<int32_t>(row[j]);
  note_closed(0);
}

bool LongestRows::close_rows(const Options& options, const RowDone& row_done) {
  if (d_ == 0) return true;
  if (options.stop.stop_requested()) return false;
  close_first_row();
  row_done(0);
  if (forward_only_ && options.threads > 1 && d_ > 2 * lockstep_rows) return close_shared(options, row_done);
  return close_sequential(options, row_done);
}

bool LongestRows::close_sequential(const Options& options, const RowDone& row_done) {
  if (!forward_only_) return close_tiled(options, row_done);
  Block block(*this);
  std::vector<int32_t> cells(static_cast<size_t>(lockstep_rows) * d_);
  for (int32_t first = 1; first < d_; first += lockstep_rows) {
    if (options.stop.stop_requested()) return false;
    const int32_t end = std::min(d_, first + lockstep_rows);
    block.start(first, end, cells.data());
    block.lockstep(first, d_);
    for (int32_t i = first; i < end; ++i) {
      std::memcpy(m_.row_view(i), block.row(i), sizeof(int32_t) * static_cast<size_t>(d_));
      note_closed(i);
      row_done(i);
    }
  }
  return true;
}

bool LongestRows::close_tiled(const Options& options, const RowDone& row_done) {
  const int32_t block_rows = std::max(options.block_rows, 1);
  Tiles tiles(*this, block_rows, std::max(options.tile_columns, 1), options.threads);
  for (int32_t first = 1; first < d_; first += block_rows) {
    if (options.stop.stop_requested()) return false;
    const int32_t end = std::min(d_, first + block_rows);
    if (!tiles.close(first, end, options.stop)) return false;
    for (int32_t i = first; i < end; ++i) {
      note_closed(i);
      row_done(i);
    }
  }
  return true;
}

bool LongestRows::close_shared(const Options& options, const RowDone& row_done) {
  const int32_t blocks = (d_ - 1 + lockstep_rows - 1) / lockstep_rows;
  std::mutex mutex;
  std::condition_variable_any turn;  // also woken by a stop request
  int32_t next_block = 0;
  int32_t written = 0;  // blocks whose rows are in the matrix
  std::map<int32_t, std::vector<int32_t>> closed;
  std::vector<std::vector<int32_t>> spare;  // buffers of written blocks, for reuse

  auto work = [&] {
    Block block(*this);
    for (;;) {
      int32_t b = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (next_block == blocks || options.stop.stop_requested()) return;
        b = next_block++;
        turn.wait(lock, options.stop, [&] { return b - written < max_blocks_ahead; });
        if (options.stop.stop_requested()) return;
      }
      const int32_t first = 1 + b * lockstep_rows;
      const int32_t end = std::min(d_, first + lockstep_rows);
      std::vector<int32_t> cells;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!spare.empty()) {
          cells = std::move(spare.back());
          spare.pop_back();
        }
      }
      cells.resize(static_cast<size_t>(lockstep_rows) * d_);
      block.start(first, end, cells.data());
      block.lockstep(first, d_);
      std::lock_guard<std::mutex> lock(mutex);
      closed.emplace(b, std::move(cells));
      // Whoever closes the earliest waiting block writes every block that is
      // ready, in order: no row goes into the matrix while an earlier row
      // may still read it as built.
      for (auto ready = closed.find(written); ready != closed.end(); ready = closed.find(written)) {
        const int32_t row0 = 1 + written * lockstep_rows;
        const int32_t row_end = std::min(d_, row0 + lockstep_rows);
        for (int32_t i = row0; i < row_end; ++i) {
          std::memcpy(m_.row_view(i), ready->second.data() + static_cast<size_t>(i - row0) * d_,
                      sizeof(int32_t) * static_cast<size_t>(d_));
          note_closed(i);
          row_done(i);
        }
        spare.push_back(std::move(ready->second));
        closed.erase(ready);
        ++written;
      }
      turn.notify_all();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (int t = 1; t < options.threads; ++t) helpers.emplace_back(work);
    work();
  }
  return written == blocks;
}

}  // namespace plenwick

#include "engine/fast_closure.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace plenwick {
namespace {

// ---------------------------------------------------------------------------
// Row 0 of a closure.
//
// Row 0 is swept first, so its marking reads every other row as built, and
// its relaxing reads every other row as built too (a mark is never a step,
// just like the fill). The sweeps of one row are the row-wise replay of
// matrix.cpp: the marking in two phases (old presence reaching columns below
// k, then the final presence of (0, k) reaching columns above k in order of
// k), the relaxing with two runs of candidates, for k between 0 and j and
// for k above j, with the k = 0 and k = j steps replayed between them. Here
// the other rows are the link cells, so the cost is the links of the rows
// that row 0 reaches.
// ---------------------------------------------------------------------------

template <typename Kind>
std::vector<int64_t> first_row_closure(const LinkCells& cells, int32_t d) {
  std::vector<int64_t> row(static_cast<size_t>(d), Kind::fill);
  if (d == 0) return row;
  for (const LinkCells::Cell* c = cells.begin(0); c != cells.end(0) && c->column < d; ++c) row[c->column] = c->minutes;

  // Marking.
  std::vector<char> old(static_cast<size_t>(d));
  std::vector<char> reach(static_cast<size_t>(d), 0);
  for (int32_t j = 0; j < d; ++j) old[j] = Kind::present(row[j]);
  for (int32_t k = 1; k < d; ++k) {  // old (0, k) reaches the columns below k
    if (!old[k]) continue;
    for (const LinkCells::Cell* c = cells.begin(k); c != cells.end(k) && c->column < k; ++c)
      if (Kind::present(c->minutes)) reach[c->column] = 1;
  }
  for (int32_t k = 1; k < d; ++k) {  // final (0, k) reaches the columns above k
    if (!old[k] && !reach[k]) continue;
    for (const LinkCells::Cell* c = cells.from_column(k, k + 1); c != cells.end(k) && c->column < d; ++c)
      if (Kind::present(c->minutes)) reach[c->column] = 1;
  }
  for (int32_t j = 0; j < d; ++j)
    if (reach[j] && !old[j]) row[j] = Kind::mark;

  // Relaxing: `below` gathers k in (0, j) with (0, k) new, `above` k > j
  // with (0, k) as it was before the sweep.
  struct Run {
    int64_t best;
    bool hit;
  };
  std::vector<Run> below(static_cast<size_t>(d), Run{0, false});
  std::vector<Run> above(static_cast<size_t>(d), Run{0, false});
  auto offer = [](Run& run, int32_t s) {
    if (!run.hit || Kind::better(s, run.best)) run = {s, true};
  };
  for (int32_t k = 1; k < d; ++k) {
    const int32_t a = view_of(row[k]);
    if (!Kind::usable(a)) continue;
    for (const LinkCells::Cell* c = cells.begin(k); c != cells.end(k) && c->column < k; ++c)
      if (Kind::usable(c->minutes)) offer(above[c->column], wrapping_sum(a, c->minutes));
  }
  auto diagonal = [&](int32_t j) {
    const LinkCells::Cell* c = cells.find(j, j);
    return c ? c->minutes : view_of(Kind::fill);
  };
  for (int32_t k = 0; k < d; ++k) {
    int64_t cell = row[k];
    auto fold = [&](const Run& run) {
      if (run.hit && Kind::better(run.best, cell)) cell = run.best;
    };
    auto step = [&](int32_t a, int32_t b) { take_step<Kind>(cell, a, b); };
    if (k == 0) {
      step(view_of(cell), view_of(cell));
    } else {
      step(view_of(row[0]), view_of(cell));
      fold(below[k]);
      step(view_of(cell), diagonal(k));
    }
    fold(above[k]);
    row[k] = cell;
    const int32_t a = view_of(cell);
    if (k == 0 || !Kind::usable(a)) continue;
    for (const LinkCells::Cell* c = cells.from_column(k, k + 1); c != cells.end(k) && c->column < d; ++c)
      if (Kind::usable(c->minutes)) offer(below[c->column], wrapping_sum(a, c->minutes));
  }
  return row;
}

// ---------------------------------------------------------------------------
// The longest closure's other rows.
//
// Row i is swept like this (matrix.cpp): with (i, k) as it was before the
// sweep, every k adds row k into the candidates of the columns below k
// (phase A); then for k in increasing order cell (i, k) is settled and, now
// final, adds row k into the candidates of the columns above k (phase B).
// The candidates fall into three runs by where k lies against i and j, with
// the k = i and k = j steps replayed between them when a cell is settled.
// Row k is closed when k < i and as built when k > i.
//
// When no usable built cell lies left of the diagonal, no row ever reads an
// earlier row (Block): the rows of a block of 16 go in lockstep over every
// column, sharing each pass over a row k, and blocks can be closed on two
// threads, each block's rows going into the matrix only once every earlier
// block is closed.
//
// Otherwise rows read the rows before them (Tiles): rows go in blocks, and
// the columns of a block in tiles. For each tile the rows of the block go in
// order, and row i settles its cells of the tile in place, reading only the
// tile's columns of the other rows: closed for the rows before i (the earlier
// rows of the block settled this tile already) and as built for the rows
// after i (they have not). Row i's own cells right of the tile are still as
// built, those left of it final, just as a plain sweep of the row sees them.
// So the tile's columns of the whole matrix are read from memory once per
// block instead of once per row.
// ---------------------------------------------------------------------------

constexpr int32_t kBlockRows = 32;
constexpr int32_t kNone = LongestChains::none;  // an empty run: never better than a cell
constexpr int kMaxBlocksAhead = 4;    // closed blocks waiting for earlier ones

bool usable(int32_t v) { return LongestChains::usable(v); }

// best[j] = the larger of best[j] and a + row[j] over the usable row[j],
// j in [from, to). Sums wrap.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void add_row(int32_t a, const int32_t* __restrict row, int32_t* __restrict best, int32_t from, int32_t to) {
  for (int32_t j = from; j < to; ++j) {
    const int32_t b = row[j];
    const int32_t s = wrapping_sum(a, b);
    const int32_t current = best[j];
    best[j] = (usable(b) && s > current) ? s : current;
  }
}

// best[j] = the largest of best[j] and rows[r][j] + a[r] over the usable
// rows[r][j], r < 4, j in [from, to): four rows in one pass over `best`.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void add_four_rows(const int32_t* a, const int32_t* __restrict r0, const int32_t* __restrict r1,
                   const int32_t* __restrict r2, const int32_t* __restrict r3, int32_t* __restrict best,
                   int32_t from, int32_t to) {
  const uint32_t a0 = static_cast<uint32_t>(a[0]), a1 = static_cast<uint32_t>(a[1]);
  const uint32_t a2 = static_cast<uint32_t>(a[2]), a3 = static_cast<uint32_t>(a[3]);
  auto take = [](int32_t current, uint32_t a_r, int32_t b) {
    const int32_t s = static_cast<int32_t>(a_r + static_cast<uint32_t>(b));
    return (usable(b) && s > current) ? s : current;
  };
  for (int32_t j = from; j < to; ++j) {
    int32_t current = best[j];
    current = take(current, a0, r0[j]);
    current = take(current, a1, r1[j]);
    current = take(current, a2, r2[j]);
    current = take(current, a3, r3[j]);
    best[j] = current;
  }
}

// The three runs of candidates of one row's cells: run 0 holds the k below
// both i and j, run 1 the k between them, run 2 the k above both.
struct Runs {
  int32_t* of[3];
  int32_t* more[3];  // where a second thread keeps its own part of a run, or null
};

// Replays the k loop of cell (i, j), w being row i: the runs and the k = i,
// k = j steps between them. `diagonal` is (j, j) as row i sees it.
void settle(int32_t i, int32_t j, int32_t* w, const Runs& runs, int32_t diagonal) {
  int32_t cell = w[j];
  auto fold = [&](int which) {
    int32_t best = runs.of[which][j];
    if (runs.more[which] && runs.more[which][j] > best) best = runs.more[which][j];
    if (best > cell) cell = best;
  };
  auto step = [&](int32_t a, int32_t b) { take_step<LongestChains>(cell, a, b); };
  fold(0);
  if (i == j) {
    step(cell, cell);
  } else if (i < j) {
    step(w[i], cell);  // (i, i) already settled
    fold(1);
    step(cell, diagonal);
  } else {
    step(cell, diagonal);
    fold(1);
    step(w[i], cell);  // (i, i) as it was
  }
  fold(2);
  w[j] = cell;
}

}  // namespace

// Rows that read no earlier row, a block at a time: their cells and their
// one run of candidates, apart from the matrix until the block is closed.
// Their cells left of the diagonal never change, and their only candidates
// come from the rows after them (k > i, below j), so a cell right of the
// diagonal is settled by the k = i step, those candidates and the k = j step.
class LongestRows::Block {
 public:
  explicit Block(LongestRows& owner) : o_(owner), d_(owner.d_), zeros_(static_cast<size_t>(owner.d_), 0) {
    runs_.resize(static_cast<size_t>(kBlockRows) * static_cast<size_t>(d_));
  }

  // Takes rows [first, end) as built into `cells` ((end - first) * d).
  void start(int32_t first, int32_t end, int32_t* cells) {
    first_ = first;
    end_ = end;
    cells_ = cells;
    for (int32_t i = first; i < end; ++i) {
      std::fill(run(i) + first, run(i) + d_, kNone);
      std::memcpy(row(i), o_.m_.row_view(i), sizeof(int32_t) * static_cast<size_t>(d_));
    }
  }

  // Settles columns [from, to) of every row in lockstep, each final cell
  // adding its row k to the row's candidates. Columns go four at a time: a
  // row settles them in order, each adding its row k to the other three,
  // then the four rows k go into the rest of the row's candidates in one
  // pass.
  void lockstep(int32_t from, int32_t to) {
    constexpr int32_t kGroup = 4;
    for (int32_t k0 = from; k0 < to; k0 += kGroup) {
      const int32_t k1 = std::min(to, k0 + kGroup);
      for (int32_t i = first_; i < end_ && i < k1; ++i) {
        int32_t* w = row(i);
        int32_t* best = run(i);
        int32_t a[kGroup] = {0, 0, 0, 0};
        const int32_t* rows[kGroup] = {zeros_.data(), zeros_.data(), zeros_.data(), zeros_.data()};
        int n = 0;
        int32_t lo = d_, hi = 0;
        for (int32_t k = std::max(k0, i); k < k1; ++k) {
          const int32_t cell = settle(i, k, w, best);
          if (k == i || !usable(cell)) continue;
          const Usable& u = o_.usable_[k];
          if (u.listed) {
            o_.add(cell, k, best, k + 1, d_);
            continue;
          }
          const int32_t* row_k = o_.m_.row_view(k);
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
  int32_t settle(int32_t i, int32_t k, int32_t* w, const int32_t* best) const {
    int32_t cell = w[k];
    auto step = [&cell](int32_t a, int32_t b) { take_step<LongestChains>(cell, a, b); };
    if (i == k) {
      step(cell, cell);
    } else {
      step(w[i], cell);
      if (best[k] > cell) cell = best[k];
      if (usable(cell)) step(cell, o_.m_.row_view(k)[k]);  // read only when needed
    }
    w[k] = cell;
    return cell;
  }

  LongestRows& o_;
  const int32_t d_;
  int32_t first_ = 0;
  int32_t end_ = 0;
  int32_t* cells_ = nullptr;
  std::vector<int32_t> runs_;
  std::vector<int32_t> zeros_;  // a row with no usable cell, for groups of fewer than four
};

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
      : o_(owner),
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
      int32_t* more = helper_runs_.data() + row * 3 * static_cast<size_t>(d_);
      for (int which = 0; which < 3; ++which) r.more[which] = more + which * static_cast<size_t>(d_);
    }
    if (helper_runs) std::swap(r.of, r.more);
    return r;
  }

  // Whether row i reads row k through the tiles (rather than by pushing a
  // listed row's cells), and where row k's usable cells may lie as row i
  // sees it.
  bool dense_for(int32_t i, int32_t k) const { return k < i || !o_.usable_[k].listed; }
  void clip(int32_t i, int32_t k, int32_t& from, int32_t& to) const {
    if (k >= first_ && k < i) return;  // being closed in this block: anywhere
    from = std::max(from, o_.usable_[k].first);
    to = std::min(to, o_.usable_[k].end);
  }

  // a + row k over the columns [from, to) into `best`, row k dense.
  void add_dense(int32_t i, int32_t a, int32_t k, int32_t* best, int32_t from, int32_t to) {
    clip(i, k, from, to);
    if (from < to) add_row(a, o_.m_.row_view(k), best, from, to);
  }

  void start_row(int32_t i) {
    const Runs r = runs(i);
    for (int which = 0; which < 3; ++which) std::fill(r.of[which], r.of[which] + d_, kNone);
    const int32_t* w = o_.m_.row_view(i);
    for (const LinkCells::Cell* c = o_.cells_.begin(i); c != o_.cells_.end(i) && c->column < d_; ++c) {
      const int32_t k = c->column;
      if (k != i && usable(w[k]) && !dense_for(i, k)) o_.add(w[k], k, r.of[2], 0, k);  // listed, below k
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
        if (k >= end_ && o_.usable_[k].listed) continue;
        int32_t f = from, t = to;
        clip(first_, k, f, t);
        if (f >= t) continue;
        ks[n] = k;
        rows[n++] = o_.m_.row_view(k);
        lo = std::min(lo, f);
        hi = std::max(hi, t);
      }
      if (n == 0) continue;
      for (int32_t i = first_; i < end_; ++i) {
        const int32_t* w = o_.m_.row_view(i);
        int32_t a[4] = {0, 0, 0, 0};
        const int32_t* read[4] = {none, none, none, none};
        bool any = false;
        for (int r = 0; r < n; ++r) {
          if (!usable(w[ks[r]])) continue;
          a[r] = w[ks[r]];
          read[r] = rows[r];
          any = true;
        }
        if (any) add_four_rows(a, read[0], read[1], read[2], read[3], runs(i, helper_runs).of[which], lo, hi);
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
      std::fill(helper_runs_.begin(), helper_runs_.begin() + 3 * static_cast<ptrdiff_t>(end_ - first_) * d_, kNone);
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
    int32_t* w = o_.m_.row_view(i);
    const Runs r = runs(i);
    for (int32_t k = first_; k < end_; ++k) {
      if (k == i || (k >= c0 && k < c1) || !dense_for(i, k) || !usable(w[k])) continue;
      const int which = k < c0 ? (k < i ? 0 : 1) : (k < i ? 1 : 2);
      add_dense(i, w[k], k, r.of[which], c0, c1);
    }
    for (int32_t k = c0 + 1; k < c1; ++k)
      if (k != i && dense_for(i, k) && usable(w[k])) add_dense(i, w[k], k, r.of[k < i ? 1 : 2], c0, k);
    for (int32_t j = c0; j < c1; ++j) {
      settle(i, j, w, r, o_.m_.row_view(j)[j]);
      if (j == i || !usable(w[j])) continue;
      if (dense_for(i, j)) {
        add_dense(i, w[j], j, r.of[j < i ? 0 : 1], j + 1, c1);
      } else {
        o_.add(w[j], j, r.of[1], j + 1, d_);
      }
    }
  }

  LongestRows& o_;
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
  if (forward_only_ && options.threads > 1 && d_ > 2 * kBlockRows) return close_shared(options, row_done);
  return close_sequential(options, row_done);
}

bool LongestRows::close_sequential(const Options& options, const RowDone& row_done) {
  if (!forward_only_) return close_tiled(options, row_done);
  Block block(*this);
  std::vector<int32_t> cells(static_cast<size_t>(kBlockRows) * d_);
  for (int32_t first = 1; first < d_; first += kBlockRows) {
    if (options.stop.stop_requested()) return false;
    const int32_t end = std::min(d_, first + kBlockRows);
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
  const int32_t blocks = (d_ - 1 + kBlockRows - 1) / kBlockRows;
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
        turn.wait(lock, options.stop, [&] { return b - written < kMaxBlocksAhead; });
        if (options.stop.stop_requested()) return;
      }
      const int32_t first = 1 + b * kBlockRows;
      const int32_t end = std::min(d_, first + kBlockRows);
      std::vector<int32_t> cells;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!spare.empty()) {
          cells = std::move(spare.back());
          spare.pop_back();
        }
      }
      cells.resize(static_cast<size_t>(kBlockRows) * d_);
      block.start(first, end, cells.data());
      block.lockstep(first, d_);
      std::lock_guard<std::mutex> lock(mutex);
      closed.emplace(b, std::move(cells));
      // Whoever closes the earliest waiting block writes every block that is
      // ready, in order: no row goes into the matrix while an earlier row
      // may still read it as built.
      for (auto ready = closed.find(written); ready != closed.end(); ready = closed.find(written)) {
        const int32_t row0 = 1 + written * kBlockRows;
        const int32_t row_end = std::min(d_, row0 + kBlockRows);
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

#include "engine/fast_closure.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace plenwick {
namespace {

int32_t wrapping_sum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The integer view of an exact cell value (an int32 or min_fill).
int32_t view_of(int64_t v) { return (v > INT32_MAX || v < INT32_MIN) ? INT32_MIN : static_cast<int32_t>(v); }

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

struct ShortestFirstRow {
  static constexpr int64_t kFill = 2147483648LL;  // min_fill
  static constexpr int64_t kMark = 2147483647LL;  // min_mark
  static bool present(int64_t v) { return v != kFill; }
  static bool usable(int32_t v) { return v != INT32_MIN && v != INT32_MAX; }
  static bool better(int64_t s, int64_t current) { return s < current; }
};

struct LongestFirstRow {
  static constexpr int64_t kFill = 0;    // max_fill
  static constexpr int64_t kMark = -1;   // max_mark
  static bool present(int64_t v) { return v != kFill; }
  static bool usable(int32_t v) { return v != 0 && v != -1; }
  static bool better(int64_t s, int64_t current) { return s > current; }
};

template <typename Kind>
std::vector<int64_t> first_row_closure(const LinkCells& cells, int32_t d) {
  std::vector<int64_t> row(static_cast<size_t>(d), Kind::kFill);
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
    if (reach[j] && !old[j]) row[j] = Kind::kMark;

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
    return c ? c->minutes : view_of(Kind::kFill);
  };
  for (int32_t k = 0; k < d; ++k) {
    int64_t cell = row[k];
    auto fold = [&](const Run& run) {
      if (run.hit && Kind::better(run.best, cell)) cell = run.best;
    };
    auto step = [&](int32_t a, int32_t b) {
      if (!Kind::usable(a) || !Kind::usable(b)) return;
      const int32_t s = wrapping_sum(a, b);
      if (Kind::better(s, cell)) cell = s;
    };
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
// Blocks of rows share each pass over a row k: the rows of a block keep
// their cells and runs apart from the matrix until they are closed, so the
// rows after them still read as built. For the columns k below the block,
// every row of the block reads the same closed rows and the rows go in
// lockstep; from the block's first row on they go one after the other. A
// row may join a block only when it has no usable built cell in a column of
// the block before it (its phase A would read a row not yet closed).
//
// When no usable built cell lies left of the diagonal, no row ever reads an
// earlier row: the rows of a block go in lockstep over every column, and
// blocks can be closed on two threads, each block's rows going into the
// matrix only once every earlier block is closed.
// ---------------------------------------------------------------------------

constexpr int32_t kBlockRows = 16;
constexpr int32_t kNone = INT32_MIN;  // an empty run: never better than a cell
constexpr int kMaxBlocksAhead = 4;    // closed blocks waiting for earlier ones

bool usable(int32_t v) { return v != 0 && v != -1; }

// best[j] = the larger of best[j] and a + row[j] over the usable row[j],
// j in [from, to). Sums wrap.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void add_row(int32_t a, const int32_t* __restrict row, int32_t* __restrict best, int32_t from, int32_t to) {
  for (int32_t j = from; j < to; ++j) {
    const int32_t b = row[j];
    const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    const int32_t current = best[j];
    best[j] = (b != 0 && b != -1 && s > current) ? s : current;
  }
}

}  // namespace

// The rows of a block being closed: their cells and their three runs.
class LongestRows::Block {
 public:
  explicit Block(LongestRows& owner) : o_(owner), d_(owner.d_) {
    runs_.resize(static_cast<size_t>(3) * kBlockRows * static_cast<size_t>(d_));
  }

  // Takes rows [first, end) as built into `cells` ((end - first) * d) and
  // gathers their phase A candidates. Columns below `settled_from` will not
  // be settled.
  void start(int32_t first, int32_t end, int32_t* cells, int32_t settled_from) {
    first_ = first;
    end_ = end;
    cells_ = cells;
    for (int32_t i = first; i < end; ++i)
      for (int which = 0; which < 3; ++which) std::fill(run(i, which) + settled_from, run(i, which) + d_, kNone);
    for (int32_t i = first; i < end; ++i) {
      int32_t* w = row(i);
      std::memcpy(w, o_.m_.row_view(i), sizeof(int32_t) * static_cast<size_t>(d_));
      for (const LinkCells::Cell* c = o_.cells_.begin(i); c != o_.cells_.end(i) && c->column < d_; ++c) {
        const int32_t k = c->column;
        if (k == i || !usable(w[k])) continue;
        add(w[k], k, run(i, k < i ? 1 : 2), 0, k);
      }
    }
  }

  // Settles columns [from, to) of every row in lockstep, each final cell
  // adding its row k to the row's candidates.
  void lockstep(int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k)
      for (int32_t i = first_; i < end_; ++i) settle_and_add(i, k);
  }

  // The same for rows that read no earlier row: their cells left of the
  // diagonal never change, and their only candidates come from the rows
  // after them (phase B, k > i), so a cell right of the diagonal is settled
  // by the k = i step, those candidates and the k = j step.
  void lockstep_forward(int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k)
      for (int32_t i = first_; i < end_ && i <= k; ++i) {
        int32_t* w = row(i);
        int32_t cell = w[k];
        auto step = [&cell](int32_t a, int32_t b) {
          if (!usable(a) || !usable(b)) return;
          const int32_t s = wrapping_sum(a, b);
          if (s > cell) cell = s;
        };
        if (i == k) {
          step(cell, cell);
          w[k] = cell;
          continue;
        }
        step(w[i], cell);
        const int32_t best = run(i, 1)[k];
        if (best > cell) cell = best;
        if (usable(cell)) step(cell, o_.m_.row_view(k)[k]);
        w[k] = cell;
        if (usable(cell)) add(cell, k, run(i, 1), k + 1, d_);
      }
  }

  // Settles the columns [from, d) of row i alone.
  void finish_row(int32_t i, int32_t from) {
    for (int32_t k = from; k < d_; ++k) settle_and_add(i, k);
  }

  int32_t* row(int32_t i) { return cells_ + static_cast<size_t>(i - first_) * d_; }

 private:
  int32_t* run(int32_t i, int which) {
    return runs_.data() + (static_cast<size_t>(i - first_) * 3 + which) * static_cast<size_t>(d_);
  }

  void settle_and_add(int32_t i, int32_t k) {
    int32_t* w = row(i);
    settle(i, k, w);
    if (k != i && usable(w[k])) add(w[k], k, run(i, k < i ? 0 : 1), k + 1, d_);
  }

  // The candidates a + M[k][j], j in [from, to), into `best`.
  void add(int32_t a, int32_t k, int32_t* best, int32_t from, int32_t to) {
    const Usable& u = o_.usable_[k];
    from = std::max(from, u.first);
    to = std::min(to, u.end);
    if (from >= to) return;
    if (!u.listed) {
      add_row(a, o_.m_.row_view(k), best, from, to);
      return;
    }
    const LinkCells::Cell* c = from == k + 1 ? o_.after_diagonal_[k] : o_.cells_.from_column(k, from);
    for (; c != o_.cells_.end(k) && c->column < to; ++c) {
      if (!usable(c->minutes)) continue;
      const int32_t s = wrapping_sum(a, c->minutes);
      if (s > best[c->column]) best[c->column] = s;
    }
  }

  // Replays the k loop of cell (i, j): the runs and the k = i, k = j steps.
  void settle(int32_t i, int32_t j, int32_t* w) {
    int32_t cell = w[j];
    auto fold = [&](int which) {
      const int32_t best = run(i, which)[j];
      if (best > cell) cell = best;
    };
    auto step = [&](int32_t a, int32_t b) {
      if (!usable(a) || !usable(b)) return;
      const int32_t s = wrapping_sum(a, b);
      if (s > cell) cell = s;
    };
    // (j, j) is read only while the cell is usable: a row that reads no
    // earlier row never needs an earlier row's diagonal.
    auto step_diagonal = [&] {
      if (usable(cell)) step(cell, o_.m_.row_view(j)[j]);
    };
    fold(0);
    if (i == j) {
      step(cell, cell);
    } else if (i < j) {
      step(w[i], cell);  // (i, i) already settled
      fold(1);
      step_diagonal();
    } else {
      step_diagonal();
      fold(1);
      step(w[i], cell);  // (i, i) as it was
    }
    fold(2);
    w[j] = cell;
  }

  LongestRows& o_;
  const int32_t d_;
  int32_t first_ = 0;
  int32_t end_ = 0;
  int32_t* cells_ = nullptr;
  std::vector<int32_t> runs_;
};

std::vector<double> shortest_first_row(const LinkCells& cells, int32_t d) {
  const std::vector<int64_t> row = first_row_closure<ShortestFirstRow>(cells, d);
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
      last_backward_(static_cast<size_t>(d), -1),
      after_diagonal_(static_cast<size_t>(d)) {
  const int32_t listed_limit = std::max<int32_t>(d / 16, 8);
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
      if (c->column < r) last_backward_[r] = c->column;
    }
    u.listed = count <= listed_limit;
    after_diagonal_[r] = cells.from_column(r, r + 1);
    if (last_backward_[r] >= 0) forward_only_ = false;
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

void LongestRows::close_first_row() {
  const std::vector<int64_t> row = first_row_closure<LongestFirstRow>(cells_, d_);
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
  Block block(*this);
  std::vector<int32_t> cells(static_cast<size_t>(kBlockRows) * d_);
  for (int32_t first = 1; first < d_;) {
    if (options.stop.stop_requested()) return false;
    int32_t end = first + 1;
    while (end < d_ && end - first < kBlockRows && last_backward_[end] < first) ++end;
    block.start(first, end, cells.data(), forward_only_ ? first : 0);
    if (forward_only_) {
      block.lockstep_forward(first, d_);
    } else {
      block.lockstep(0, first);
    }
    for (int32_t i = first; i < end; ++i) {
      if (!forward_only_) block.finish_row(i, first);
      std::memcpy(m_.row_view(i), block.row(i), sizeof(int32_t) * static_cast<size_t>(d_));
      note_closed(i);
      row_done(i);
    }
    first = end;
  }
  return true;
}

bool LongestRows::close_shared(const Options& options, const RowDone& row_done) {
  const int32_t blocks = (d_ - 1 + kBlockRows - 1) / kBlockRows;
  std::mutex mutex;
  std::condition_variable turn;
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
        turn.wait(lock, [&] { return b - written < kMaxBlocksAhead || options.stop.stop_requested(); });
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
      block.start(first, end, cells.data(), first);
      block.lockstep_forward(first, d_);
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
  std::stop_callback wake(options.stop, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    turn.notify_all();
  });
  {
    std::vector<std::jthread> helpers;
    for (int t = 1; t < options.threads; ++t) helpers.emplace_back(work);
    work();
  }
  return written == blocks;
}

}  // namespace plenwick

#include "engine/reference_sweeps.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "engine/bit_rows.h"
#include "engine/cell_values.h"
#include "engine/link_cells.h"

namespace plenwick {
namespace {

// Rows the sweeps cover: the task count, as far as the matrix reaches.
int32_t swept_rows(const ScheduleMap& map) {
  if (!map.matrix) return 0;
  return std::clamp<int32_t>(map.tasks.count.load(), 0, map.matrix->size());
}

bool stopping(const std::stop_token& stop) { return stop.stop_requested(); }

// ---------------------------------------------------------------------------
// Marking sweeps.
//
// Both mark a cell (i, j) that holds the fill when some k, with M[i][k] and
// M[k][j] both "present" (not the fill), is met in the i, j, k order. Only
// presence matters, so the sweep runs on one bit per cell. Within row i the
// cell (i, k) is seen with its new value when k < j and its old value when
// k > j (the k = i and k = j steps can never mark: one of their two cells is
// (i, j) itself, still the fill). So row i is done in two phases:
//   A. every k whose old bit is set reaches the columns j < k;
//   B. for k in increasing order, once the bit of (i, k) is final, k reaches
//      the columns j > k.
// Rows other than i are fixed while row i is worked on.
// ---------------------------------------------------------------------------

struct PresenceBits {
  explicit PresenceBits(int32_t rows) : words(words_for(rows)), bits(static_cast<size_t>(rows) * words, 0) {}
  uint64_t* row(int32_t r) { return bits.data() + static_cast<size_t>(r) * words; }
  size_t words;
  std::vector<uint64_t> bits;
};

// acc |= source restricted to the columns below `limit`.
void or_columns_below(uint64_t* acc, const uint64_t* source, int32_t limit) {
  const size_t full = static_cast<size_t>(limit) >> 6;
  for (size_t w = 0; w < full; ++w) acc[w] |= source[w];
  const int rest = limit & 63;
  if (rest) acc[full] |= source[full] & ((uint64_t{1} << rest) - 1);
}

// acc |= source restricted to the columns above `from`.
void or_columns_above(uint64_t* acc, const uint64_t* source, int32_t from, size_t words) {
  const size_t first = static_cast<size_t>(from) >> 6;
  const int bit = from & 63;
  const uint64_t above = bit == 63 ? 0 : ~uint64_t{0} << (bit + 1);
  acc[first] |= source[first] & above;
  for (size_t w = first + 1; w < words; ++w) acc[w] |= source[w];
}

template <typename Present, typename Mark>
bool mark_sweep(ScheduleMap& map, const std::stop_token& stop, Present present, Mark mark) {
  const int32_t d = swept_rows(map);
  if (d == 0) return true;
  EvaluationMatrix& m = *map.matrix;
  PresenceBits p(d);
  for (int32_t r = 0; r < d; ++r)
    for (int32_t c = 0; c < d; ++c)
      if (present(m, r, c)) set_bit(p.row(r), c);

  std::vector<uint64_t> acc(p.words);
  std::vector<uint64_t> old(p.words);
  for (int32_t i = 0; i < d; ++i) {
    if (stopping(stop)) return false;
    uint64_t* row_i = p.row(i);
    std::copy(row_i, row_i + p.words, old.begin());
    std::fill(acc.begin(), acc.end(), 0);
    for (size_t w = 0; w < p.words; ++w)  // phase A
      for (uint64_t bits = old[w]; bits; bits &= bits - 1) {
        const int32_t k = static_cast<int32_t>(w * 64 + std::countr_zero(bits));
        if (k != i) or_columns_below(acc.data(), p.row(k), k);
      }
    for (int32_t k = 0; k < d; ++k) {  // phase B
      if (k == i) continue;
      if (test_bit(old.data(), k) || test_bit(acc.data(), k))
        or_columns_above(acc.data(), p.row(k), k, p.words);
    }
    for (size_t w = 0; w < p.words; ++w) {
      for (uint64_t fresh = acc[w] & ~old[w]; fresh; fresh &= fresh - 1)
        mark(m, i, static_cast<int32_t>(w * 64 + std::countr_zero(fresh)));
      row_i[w] = old[w] | acc[w];
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Relaxing sweeps.
//
// For a cell (i, j) the k loop folds candidates wrap(view(M[i][k]) +
// view(M[k][j])) into M[i][j] with a strict comparison. Only M[i][j] changes
// during that loop, so for every k other than i and j the candidate is fixed
// and the order among them does not matter: the fold over a run of such k is
// the best of the run. The steps k = i and k = j read M[i][j] itself and are
// replayed one by one between the three runs [0, min), (min, max), (max, d)
// of min(i, j) and max(i, j).
//
// As in the marking sweeps, row i sees (i, k) new for k < j and old for
// k > j; phase A gathers the old row's candidates, phase B the new row's,
// each k adding row k (contiguous, vectorizable) into the best-of-run
// accumulator of the run it falls in.
// ---------------------------------------------------------------------------

struct Run {
  explicit Run(int32_t d) : best(d), hit(d) {}
  void reset(int32_t none) {
    std::fill(best.begin(), best.end(), none);
    std::fill(hit.begin(), hit.end(), 0);
  }
  std::vector<int32_t> best;
  std::vector<int32_t> hit;
};

// The candidates a + row[j] for j in [from, to), folded into the run.
template <typename Kind>
void add_row(int32_t a, const int32_t* __restrict row, int32_t* __restrict best,
             int32_t* __restrict hit, int32_t from, int32_t to) {
  for (int32_t j = from; j < to; ++j) {
    const int32_t b = row[j];
    const int32_t s = wrapping_sum(a, b);
    const bool usable = Kind::usable(b);
    const int32_t current = best[j];
    best[j] = (usable && Kind::better(s, current)) ? s : current;
    if constexpr (Kind::none_is_a_candidate) hit[j] |= static_cast<int32_t>(usable);
  }
}

// Where the usable cells of a row are: the span from the first to the last,
// and, for a row with few of them, their columns in order. Rows that are
// still to be relaxed hold little more than their links, so a sweep over a
// sparse schedule mostly walks these short lists. The lists hold at most
// d / 8 columns per row, so they never take more than d * d / 2 bytes.
template <typename Kind>
struct UsableCells {
  int32_t first = 0;
  int32_t end = 0;  // one past the last
  bool listed = false;
  std::vector<int32_t> columns;  // when listed

  void take(const int32_t* row, int32_t d) {
    first = 0;
    while (first < d && !Kind::usable(row[first])) ++first;
    end = d;
    while (end > first && !Kind::usable(row[end - 1])) --end;
    const size_t limit = static_cast<size_t>(std::max<int32_t>(d / 8, 4));
    columns.clear();
    listed = true;
    for (int32_t c = first; c < end && listed; ++c) {
      if (!Kind::usable(row[c])) continue;
      if (columns.size() == limit) {
        listed = false;
        columns.clear();
        columns.shrink_to_fit();
      } else {
        columns.push_back(c);
      }
    }
  }
};

template <typename Kind>
class RowRelaxer {
 public:
  RowRelaxer(EvaluationMatrix& m, int32_t d) : m_(m), d_(d), runs_{Run(d), Run(d), Run(d)}, cells_(d) {
    for (int32_t r = 0; r < d; ++r) cells_[r].take(m.row_view(r), d);
  }

  void relax_row(int32_t i) {
    for (Run& run : runs_) run.reset(Kind::none);
    const int32_t* row_i = m_.row_view(i);
    for (int32_t k = 0; k < d_; ++k) {  // phase A: old (i, k), columns j < k
      if (k == i || !Kind::usable(row_i[k])) continue;
      add(row_i[k], k, k < i ? 1 : 2, 0, k);
    }
    for (int32_t k = 0; k < d_; ++k) {  // phase B: new (i, k), columns j > k
      settle(i, k);
      if (k == i || !Kind::usable(row_i[k])) continue;
      add(row_i[k], k, k < i ? 0 : 1, k + 1, d_);
    }
    cells_[i].take(row_i, d_);
  }

 private:
  void add(int32_t a, int32_t k, int which, int32_t from, int32_t to) {
    const UsableCells<Kind>& cells = cells_[k];
    from = std::max(from, cells.first);
    to = std::min(to, cells.end);
    if (from >= to) return;
    Run& run = runs_[which];
    const int32_t* row = m_.row_view(k);
    if (!cells.listed) {
      add_row<Kind>(a, row, run.best.data(), run.hit.data(), from, to);
      return;
    }
    for (auto c = std::lower_bound(cells.columns.begin(), cells.columns.end(), from);
         c != cells.columns.end() && *c < to; ++c) {
      const int32_t s = wrapping_sum(a, row[*c]);
      if (Kind::better(s, run.best[*c])) run.best[*c] = s;
      run.hit[*c] = 1;
    }
  }

  int64_t exact(int32_t r, int32_t c) const {
    return m_.holds_min_fill(r, c) ? static_cast<int64_t>(min_fill) : m_.view(r, c);
  }

  // Replays the k loop of cell (i, j) from the runs and the k = i, k = j steps.
  void settle(int32_t i, int32_t j) {
    const int64_t before = exact(i, j);
    int64_t cell = before;
    auto fold = [&](int which) {
      const Run& run = runs_[which];
      if ((!Kind::none_is_a_candidate || run.hit[j]) && Kind::better(run.best[j], cell)) cell = run.best[j];
    };
    auto step = [&](int32_t a, int32_t b) { take_step<Kind>(cell, a, b); };
    fold(0);
    if (i == j) {
      step(view_of(cell), view_of(cell));
    } else if (i < j) {
      step(m_.view(i, i), view_of(cell));  // (i, i) is already settled
      fold(1);
      step(view_of(cell), m_.view(j, j));
    } else {
      step(view_of(cell), m_.view(j, j));
      fold(1);
      step(m_.view(i, i), view_of(cell));  // (i, i) still holds its old value
    }
    fold(2);
    if (cell != before) m_.set(i, j, static_cast<double>(cell));
  }

  EvaluationMatrix& m_;
  int32_t d_;
  Run runs_[3];
  std::vector<UsableCells<Kind>> cells_;
};

template <typename Kind>
bool relax_sweep(ScheduleMap& map, const std::stop_token& stop) {
  const int32_t d = swept_rows(map);
  if (d == 0) return true;
  RowRelaxer<Kind> relaxer(*map.matrix, d);
  for (int32_t i = 0; i < d; ++i) {
    if (stopping(stop)) return false;
    relaxer.relax_row(i);
  }
  return true;
}

}  // namespace

void build_matrix(ScheduleMap& map, double fill) {
  map.matrix.reset();  // the old matrix goes before the new one is made
  LinkCells cells;
  cells.bind(map, map.task_lines, {});
  auto matrix = std::make_shared<EvaluationMatrix>(cells.rows(), fill);
  for (int32_t r = 0; r < cells.rows(); ++r)
    for (const LinkCells::Cell* c = cells.begin(r); c != cells.end(r); ++c) matrix->set(r, c->column, c->minutes);
  map.matrix = std::move(matrix);
}

bool mark_unreached_min(ScheduleMap& map, std::stop_token stop) {
  return mark_sweep(
      map, stop, [](const EvaluationMatrix& m, int32_t r, int32_t c) { return !m.holds_min_fill(r, c); },
      [](EvaluationMatrix& m, int32_t r, int32_t c) { m.set(r, c, min_mark); });
}

bool mark_unreached_max(ScheduleMap& map, std::stop_token stop) {
  return mark_sweep(
      map, stop,
      [](const EvaluationMatrix& m, int32_t r, int32_t c) { return m.holds_min_fill(r, c) || m.view(r, c) != 0; },
      [](EvaluationMatrix& m, int32_t r, int32_t c) { m.set(r, c, max_mark); });
}

bool relax_min(ScheduleMap& map, std::stop_token stop) { return relax_sweep<ShortestChains>(map, stop); }
bool relax_max(ScheduleMap& map, std::stop_token stop) { return relax_sweep<LongestChains>(map, stop); }

bool shortest_closure(ScheduleMap& map, std::stop_token stop) {
  build_matrix(map, min_fill);
  return mark_unreached_min(map, stop) && relax_min(map, stop);
}

bool longest_closure(ScheduleMap& map, std::stop_token stop) {
  build_matrix(map, max_fill);
  return mark_unreached_max(map, stop) && relax_max(map, stop);
}

double matrix_cell(const ScheduleMap& map, int32_t r, int32_t c) {
  return map.matrix ? map.matrix->cell(r, c) : max_fill;
}

}  // namespace plenwick

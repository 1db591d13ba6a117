/*
 * Fills row 0 from its links, marks what it reaches, then relaxes it column by column from left to
 * right. Each usable (0, k) pushes its sums into runs kept per column, so a column is settled by
 * folding two runs between its single steps instead of looping over k. The `above` run has to be
 * gathered before relaxing changes any cell.
 */
#include "engine/first_row_closure.h"

namespace plenwick {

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
  // Ascending k makes reach[k] final before it is read, since later k only write further right.
  // With links 0 to 1, 1 to 2 and 2 to 3, k = 1 sets reach[2], which lets k = 2 set reach[3].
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
    // `hit` lets the first candidate in whatever its value, so `best` needs no sentinel.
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
    // Only columns right of k get offers, so below[j] is complete once column j is settled. If (0,
    // 1) settles at 5 and (1, 2) is 7, below[2] is offered 12.
    for (const LinkCells::Cell* c = cells.from_column(k, k + 1); c != cells.end(k) && c->column < d; ++c)
      if (Kind::usable(c->minutes)) offer(below[c->column], wrapping_sum(a, c->minutes));
  }
  return row;
}

template std::vector<int64_t> first_row_closure<ShortestChains>(const LinkCells& cells, int32_t d);
template std::vector<int64_t> first_row_closure<LongestChains>(const LinkCells& cells, int32_t d);

}  // namespace plenwick

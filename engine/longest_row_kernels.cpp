/*
 * The kernels raise a row's candidates, column by column, to the best sum through one or four
 * other rows. settle() then merges the gathered runs into a single cell in the order a loop over k
 * would, so a cell's candidates must be complete before it is settled.
 */
#include "engine/longest_row_kernels.h"

namespace plenwick::longest_rows {

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void add_row(int32_t a, const int32_t* __restrict row, int32_t* __restrict best, int32_t from, int32_t to) {
  for (int32_t j = from; j < to; ++j) {
    const int32_t b = row[j];
    const int32_t s = wrapping_sum(a, b);
    const int32_t current = best[j];
    // An unusable b writes the old value back, which keeps the loop free of branches. `a` is not
    // tested, so the caller has to pass a usable one.
    best[j] = (usable(b) && s > current) ? s : current;
  }
}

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
  // With best[j] = 10, a0 + r0[j] = 7 leaves 10 and a1 + r1[j] = 13 replaces it, if both cells are
  // usable.
  for (int32_t j = from; j < to; ++j) {
    int32_t current = best[j];
    current = take(current, a0, r0[j]);
    current = take(current, a1, r1[j]);
    current = take(current, a2, r2[j]);
    current = take(current, a3, r3[j]);
    best[j] = current;
  }
}

void settle(int32_t i, int32_t j, int32_t* row_i, const Runs& runs, int32_t diagonal) {
  int32_t cell = row_i[j];
  auto fold = [&](int which) {
    int32_t best = runs.best[which][j];
    if (runs.second_half[which] && runs.second_half[which][j] > best) best = runs.second_half[which][j];
    if (best > cell) cell = best;
  };
  auto step = [&](int32_t a, int32_t b) { take_step<LongestChains>(cell, a, b); };
  fold(0);
  if (i == j) {
    // The k = i and k = j steps are one here and no k lies between them, so run 1 is skipped.
    step(cell, cell);
  } else if (i < j) {
    step(row_i[i], cell);  // (i, i) already settled
    fold(1);
    step(cell, diagonal);
  } else {
    step(cell, diagonal);
    fold(1);
    step(row_i[i], cell);  // (i, i) as it was
  }
  fold(2);
  row_i[j] = cell;
}

}  // namespace plenwick::longest_rows

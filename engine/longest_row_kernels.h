// The pieces the longest closure's rows are settled with: the vector
// kernels that add a row into a row's candidates, the runs of candidates,
// and the settling of one cell from them.
#pragma once

#include <cstdint>

#include "engine/cell_values.h"

namespace plenwick::longest_rows {

inline constexpr int32_t lockstep_rows = 32;
inline constexpr int32_t empty_run = LongestChains::none;  // an empty run: never better than a cell
inline constexpr int max_blocks_ahead = 4;              // closed blocks waiting for earlier ones

inline bool usable(int32_t v) { return LongestChains::usable(v); }

// best[j] = the larger of best[j] and a + row[j] over the usable row[j],
// j in [from, to). Sums wrap.
void add_row(int32_t a, const int32_t* __restrict row, int32_t* __restrict best, int32_t from, int32_t to);

// best[j] = the largest of best[j] and rows[r][j] + a[r] over the usable
// rows[r][j], r < 4, j in [from, to): four rows in one pass over `best`.
void add_four_rows(const int32_t* a, const int32_t* __restrict r0, const int32_t* __restrict r1,
                   const int32_t* __restrict r2, const int32_t* __restrict r3, int32_t* __restrict best,
                   int32_t from, int32_t to);

// The three runs of candidates of one row's cells: run 0 holds the k below
// both i and j, run 1 the k between them, run 2 the k above both.
struct Runs {
  int32_t* best[3];
  int32_t* second_half[3];  // the part of each run a second thread gathers, or null
};

// Replays the k loop of cell (i, j) of row_i: the runs and the k = i,
// k = j steps between them. `diagonal` is (j, j) as row i sees it.
void settle(int32_t i, int32_t j, int32_t* row_i, const Runs& runs, int32_t diagonal);

}  // namespace plenwick::longest_rows

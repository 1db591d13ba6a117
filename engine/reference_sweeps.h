// The plain sweeps of the evaluation matrix, for the tests and the
// benchmarks to compare the engine's closures with (only they link it).
//
// The sweeps run i, j, k (k innermost) over the first n rows, n being the
// task count, with every update visible at once to the rest of the sweep.
// They are computed row by row with the same result: see reference_sweeps.cpp.
#pragma once

#include <stop_token>

#include "engine/matrix.h"
#include "model/schedule.h"

namespace plenwick {

// Replaces the map's matrix with a fresh one whose rows and columns are the
// map's task lines: every cell holds `fill`, except the cells whose row
// and column names match the ends of a link, which hold its minutes (later
// links override earlier ones; links with a missing end take no part).
// `fill` must be min_fill or max_fill.
void build_matrix(ScheduleMap& map, double fill);

// The value of cell (r, c) of the map's matrix as it stands: the matrix's
// fill outside it, max_fill while the map has none.
double matrix_cell(const ScheduleMap& map, int32_t r, int32_t c);

// The sweeps work on the map's matrix over min(task count, matrix size)
// rows. Each returns false, leaving the matrix part-swept, when `stop` is
// requested (polled once per row).
bool mark_unreached_min(ScheduleMap& map, std::stop_token stop = {});
bool relax_min(ScheduleMap& map, std::stop_token stop = {});
bool mark_unreached_max(ScheduleMap& map, std::stop_token stop = {});
bool relax_max(ScheduleMap& map, std::stop_token stop = {});

// build_matrix with min_fill, mark_unreached_min, relax_min.
bool shortest_closure(ScheduleMap& map, std::stop_token stop = {});
// build_matrix with max_fill, mark_unreached_max, relax_max.
bool longest_closure(ScheduleMap& map, std::stop_token stop = {});

}  // namespace plenwick

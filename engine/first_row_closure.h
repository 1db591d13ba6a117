// Row 0 of a closure, from row 0 and the links alone.
//
// Row 0 is swept first, so its marking reads every other row as built, and
// its relaxing reads every other row as built too (a mark is never a step,
// just like the fill). The sweeps of one row are the row-wise replay of
// reference_sweeps.cpp: the marking in two phases (old presence reaching columns below
// k, then the final presence of (0, k) reaching columns above k in order of
// k), the relaxing with two runs of candidates, for k between 0 and j and
// for k above j, with the k = 0 and k = j steps replayed between them. Here
// the other rows are the link cells, so the cost is the links of the rows
// that row 0 reaches.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cell_values.h"
#include "engine/link_cells.h"

namespace plenwick {

// Row 0 of the closure of kind `Chains` (ShortestChains or LongestChains)
// over the first d rows and columns: exact cell values.
template <typename Chains>
std::vector<int64_t> first_row_closure(const LinkCells& cells, int32_t d);

}  // namespace plenwick

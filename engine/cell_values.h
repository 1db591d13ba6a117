// The values a cell of the evaluation matrix can hold, and the one step every
// sweep is made of.
//
// A cell holds the length of a chain of links (a 32-bit integer; sums wrap),
// or one of the marks below. The shortest-chain matrix starts from min_fill
// (no link) and marks a reached cell that has no length yet with min_mark;
// the longest-chain matrix starts from max_fill and marks with max_mark. So
// a cell whose integer view is one of its kind's two marks is no length and
// never takes part in a sum.
#pragma once

#include <cstdint>

#include "model/schedule.h"

namespace plenwick {

inline constexpr double min_fill = 2147483648.0;  // no link, shortest-chain matrix
inline constexpr double min_mark = 2147483647.0;  // reached, no length yet
inline constexpr double max_fill = 0.0;           // no link, longest-chain matrix
inline constexpr double max_mark = -1.0;

// The earliest start of a task that no chain from the first task reaches,
// and the smallest link of a row without one: the shortest matrix's fill.
inline constexpr double no_chain = min_fill;

// Sums of lengths wrap around in 32 bits.
inline int32_t wrapping_sum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The integer view of a cell value that is an int32 or min_fill.
inline int32_t view_of(int64_t v) {
  return (v > INT32_MAX || v < INT32_MIN) ? INT32_MIN : static_cast<int32_t>(v);
}

// A length, as opposed to a fill or a mark of either matrix (the row scans
// read both kinds of mark).
inline bool is_length(int32_t v) { return v != 0 && v != INT32_MAX && v != INT32_MIN && v != -1; }

// The two kinds of closure: what they start from, which cells take part in
// sums, and which of two sums is better.
struct ShortestChains {
  static constexpr int64_t fill = 2147483648LL;  // min_fill
  static constexpr int64_t mark = 2147483647LL;  // min_mark
  // The best of a run no candidate came into. It is also a real candidate
  // (a cell holding min_fill takes it), so runs keep a flag of whether any
  // candidate came in.
  static constexpr int32_t none = INT32_MAX;
  static constexpr bool none_is_a_candidate = true;
  static bool present(int64_t v) { return v != fill; }
  static bool usable(int32_t v) { return v != INT32_MIN && v != INT32_MAX; }
  static bool better(int64_t s, int64_t current) { return s < current; }
};

struct LongestChains {
  static constexpr int64_t fill = 0;   // max_fill
  static constexpr int64_t mark = -1;  // max_mark
  static constexpr int32_t none = INT32_MIN;  // never better than a cell
  static constexpr bool none_is_a_candidate = false;
  static bool present(int64_t v) { return v != fill; }
  static bool usable(int32_t v) { return v != 0 && v != -1; }
  static bool better(int64_t s, int64_t current) { return s > current; }
};

// One step of the k loop of a cell: the chain through k, a + b, replaces the
// cell when both parts are lengths and the sum is better.
template <typename Chains, typename Cell>
void take_step(Cell& cell, int32_t a, int32_t b) {
  if (!Chains::usable(a) || !Chains::usable(b)) return;
  const int32_t s = wrapping_sum(a, b);
  if (Chains::better(s, cell)) cell = s;
}

}  // namespace plenwick

// Rows of one bit per column, packed in 64-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plenwick {

inline size_t words_for(int32_t bits) { return (static_cast<size_t>(bits) + 63) / 64; }
inline bool test_bit(const uint64_t* words, int32_t bit) { return (words[bit >> 6] >> (bit & 63)) & 1u; }
inline void set_bit(uint64_t* words, int32_t bit) { words[bit >> 6] |= uint64_t{1} << (bit & 63); }
inline void clear_bit(uint64_t* words, int32_t bit) { words[bit >> 6] &= ~(uint64_t{1} << (bit & 63)); }

}  // namespace plenwick

// Lower-case hexadecimal of a byte buffer, for comparing digests in tests.
#pragma once

#include <cstddef>
#include <string>

namespace plenwick::testing {

inline std::string lower_hex(const unsigned char* bytes, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 0xf];
  }
  return hex;
}

}  // namespace plenwick::testing

/*
 * Tests bytes for printable ASCII and rewrites text for display, either as \xNN escapes or as a
 * cut prefix with "?" marks. Both rewriters decide byte by byte, so a multi-byte UTF-8 character
 * yields several escapes or marks.
 */
#include "mail/printable_ascii.h"

#include <algorithm>

namespace plenwick::smtp_detail {

bool is_printable_ascii(char c) {
  // Where char is signed, bytes from 0x80 up are negative; the cast makes them compare as 128 to
  // 255.
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte <= 0x7E;
}

bool is_printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_printable_ascii(c); });
}

std::string printable(std::string_view text) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    if (is_printable_ascii(c)) {
      shown += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      shown += "\\x";
      // High nibble first: a line feed, 0x0A, becomes \x0a.
      shown += digits[byte >> 4];
      shown += digits[byte & 0x0F];
    }
  }
  return shown;
}

std::string printable_prefix(std::string_view text, std::size_t longest) {
  std::string shown;
  for (const char c : text.substr(0, longest)) shown += is_printable_ascii(c) ? c : '?';
  return shown;
}

}  // namespace plenwick::smtp_detail

/*
 * Converts text one character for one, so the length stays the same in both directions. The two
 * functions are not inverses: byte 0x80 widens to 0x20AC, which narrows to 0xAC.
 */
#include "app/text.h"

#include <array>

namespace plenwick {
namespace {

// Bytes 0x80 .. 0x9F of Windows-1252; 0 marks an unassigned byte.
constexpr std::array<wchar_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

wchar_t widen(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) {
    // The range check keeps the index within 0 to 31. Byte 0x81 finds a 0 and stays 0x81.
    const wchar_t mapped = kHighControls[byte - 0x80];
    return mapped ? mapped : static_cast<wchar_t>(byte);
  }
  return static_cast<wchar_t>(byte);
}

}  // namespace

std::wstring ansi_to_wide(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (char c : text) wide.push_back(widen(static_cast<unsigned char>(c)));
  return wide;
}

std::string narrow_text(const std::wstring& text) {
  std::string narrow;
  narrow.reserve(text.size());
  // Higher bits are dropped without notice: 0x0141 becomes 0x41, the letter A.
  for (wchar_t c : text) narrow.push_back(static_cast<char>(static_cast<unsigned long>(c) & 0xFFu));
  return narrow;
}

}  // namespace plenwick

/*
 * Converts text one unit at a time, keeping no state between calls. The two directions are not
 * inverses: byte 0x80 widens to U+20AC, which narrows to 0xAC.
 */
#include "model/text_codec.h"

#include <array>

namespace plenwick {
namespace {

// Windows-1252 for 0x80 .. 0x9F; the other bytes equal their code points.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

void append_narrowed(std::string& out, char32_t code_point) {
  if (code_point > 0xFFFF) {  // a surrogate pair in UTF-16
    // U+1F600 leaves 0xF600 here, giving units D83D and DE00, so the bytes 0x3D and 0x00 are
    // appended.
    const char32_t v = code_point - 0x10000;
    out.push_back(static_cast<char>((0xD800 + (v >> 10)) & 0xFF));
    out.push_back(static_cast<char>((0xDC00 + (v & 0x3FF)) & 0xFF));
  } else {
    out.push_back(static_cast<char>(code_point & 0xFF));
  }
}

std::string NarrowText(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  // Where wchar_t has 16 bits, surrogates arrive separately and each adds its own low byte, with
  // the same result.
  for (wchar_t c : text) append_narrowed(out, static_cast<char32_t>(c));
  return out;
}

wchar_t widen_byte(unsigned char byte) {
  // Byte 0x85 takes entry 5, U+2026.
  if (byte >= 0x80 && byte <= 0x9F) return static_cast<wchar_t>(kCp1252High[byte - 0x80]);
  return static_cast<wchar_t>(byte);
}

std::wstring WidenText(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (char c : text) out.push_back(widen_byte(static_cast<unsigned char>(c)));
  return out;
}

// Empty text gives true. U+0080 passes too, though its byte widens to U+20AC.
bool narrows_unchanged(std::wstring_view text) {
  for (wchar_t c : text)
    if (static_cast<char32_t>(c) > 0xFF) return false;
  return true;
}

}  // namespace plenwick

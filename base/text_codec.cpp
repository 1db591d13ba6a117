/*
 * Converts between code points, UTF-8 and wide text around two primitives: append_narrowed writes
 * one code point, and decode_utf8_at reads one, advancing the caller's position only on success.
 * The whole-text functions loop over these but treat malformed bytes differently: WidenText reads
 * a single byte as Windows-1252 and goes on decoding, while utf8_or_windows1252 rereads the entire
 * text that way.
 */
#include "base/text_codec.h"

#include <array>

namespace plenwick {
namespace {

// Windows-1252 for 0x80 .. 0x9F; the other bytes equal their code points.
constexpr std::array<char32_t, 32> cp1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr char32_t replacement_character = 0xFFFD;

bool is_character(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

std::size_t narrowed_length(char32_t c) {
  if (!is_character(c)) c = replacement_character;
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// The lead byte's high bits give the length and each later byte carries six bits: U+20AC takes the
// three-byte branch and becomes E2 82 AC. The ranges must match those in narrowed_length, or its
// count would be wrong.
void append_narrowed(std::string& out, char32_t c) {
  if (!is_character(c)) c = replacement_character;
  const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

std::string NarrowText(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) append_narrowed(out, static_cast<char32_t>(c));
  return out;
}

bool decode_utf8_at(std::string_view text, std::size_t& pos, char32_t& code_point) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t extra = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    ++pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  // A sequence cut off by the end of the text fails here, before the loop could read past it.
  if (pos + extra >= text.size()) return false;
  for (std::size_t i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum rejects overlong forms: C0 AF decodes to 0x2F, below 0x80, so it is refused
  // although its bit pattern fits.
  if (value < minimum || !is_character(value)) return false;
  code_point = value;
  pos += extra + 1;
  return true;
}

wchar_t widen_byte(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return static_cast<wchar_t>(cp1252_high[byte - 0x80]);
  return static_cast<wchar_t>(byte);
}

std::wstring WidenText(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    if (decode_utf8_at(text, pos, c)) {
      out.push_back(static_cast<wchar_t>(c));
    } else {
      out.push_back(widen_byte(static_cast<unsigned char>(text[pos])));
      // One byte only, since whatever follows a bad lead byte may itself begin a valid sequence.
      ++pos;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  char32_t c = 0;
  for (std::size_t pos = 0; pos < text.size();)
    if (!decode_utf8_at(text, pos, c)) return false;
  return true;
}

std::string utf8_or_windows1252(std::string_view text) {
  // One stray byte changes the whole reading: in C3 A9 E9 the cut-off E9 fails the check, so C3 A9
  // comes out as two characters instead of one.
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) append_narrowed(out, static_cast<char32_t>(widen_byte(static_cast<unsigned char>(c))));
  return out;
}

}  // namespace plenwick

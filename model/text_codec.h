// Conversions between the user interface's wide text and the model's 8-bit
// text. Towards the model every UTF-16 code unit keeps its low 8 bits (no
// code page); towards the user interface the bytes are read as Windows-1252,
// the Western European ANSI code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plenwick {

// The number of UTF-16 code units of one character: 2 above U+FFFF.
inline std::size_t narrowed_length(char32_t code_point) { return code_point > 0xFFFF ? 2 : 1; }

// Appends the low bytes of the UTF-16 code units of one character.
void append_narrowed(std::string& out, char32_t code_point);

// One byte per UTF-16 code unit: its low 8 bits. Characters outside the
// Basic Multilingual Plane count as their two surrogate code units.
std::string NarrowText(std::wstring_view text);

// Windows-1252 to wide text. Bytes that code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the code point of the same value.
std::wstring WidenText(std::string_view text);

// The same as WidenText for a single byte.
wchar_t widen_byte(unsigned char byte);

// True when every character of the text narrows to itself, that is when the
// text holds no character above U+00FF.
bool narrows_unchanged(std::wstring_view text);

}  // namespace plenwick

// Conversions between the user interface's wide text and the model's 8-bit
// text. The model, the file system and every text file speak UTF-8: towards
// the model text is encoded as UTF-8; towards the user interface UTF-8 is
// decoded, and any byte that does not start a valid UTF-8 sequence is read
// as Windows-1252, so text written on a Windows code page still shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plenwick {

// The number of UTF-8 bytes of one character. Code points that are not
// characters (surrogates, above U+10FFFF) count as U+FFFD.
std::size_t narrowed_length(char32_t code_point);

// Appends the UTF-8 bytes of one character (U+FFFD for a code point that is
// not a character).
void append_narrowed(std::string& out, char32_t code_point);

// Wide text as UTF-8.
std::string NarrowText(std::wstring_view text);

// UTF-8 as wide text; a byte that does not begin a valid sequence is read as
// Windows-1252 on its own.
std::wstring WidenText(std::string_view text);

// One byte read as Windows-1252. The five bytes that code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code point of the same
// value (the C1 controls).
wchar_t widen_byte(unsigned char byte);

// Decodes the UTF-8 sequence at `pos` and moves `pos` past it; returns
// false, leaving `pos`, when the bytes there are not a valid sequence
// (overlong forms, surrogates and code points above U+10FFFF included).
bool decode_utf8_at(std::string_view text, std::size_t& pos, char32_t& code_point);

// True for a byte that continues a UTF-8 sequence (10xxxxxx) rather than
// beginning a character.
inline bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// True when the whole text is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// The text itself when it is valid UTF-8; otherwise every byte read as
// Windows-1252 and written as UTF-8.
std::string utf8_or_windows1252(std::string_view text);

}  // namespace plenwick

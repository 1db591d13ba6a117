// Conversions between the model's 8-bit text and the wide text of the
// windows. The 8-bit side is Windows-1252, the ANSI code page of the program.
#pragma once

#include <string>

namespace plenwick {

// 8-bit text to wide text, byte by byte through Windows-1252. The five bytes
// that code page leaves unassigned keep their own value.
std::wstring ansi_to_wide(const std::string& text);

// Wide text to 8-bit text: the low 8 bits of every character, in order.
std::string narrow_text(const std::wstring& text);

}  // namespace plenwick

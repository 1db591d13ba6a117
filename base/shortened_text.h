// Text cut down to what a window can show: a line longer than a window can
// show, or more lines than it can, would only cost time to lay out. What is
// left out is marked with "…".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plenwick {

inline constexpr wchar_t ellipsis = L'\u2026';

// `text` with each line ("\n"-separated) cut after `max_line` characters and
// everything after the first `max_lines` lines left out; a cut line ends in
// "…", and so does the last line kept when lines were left out. Linear in
// the length of the text.
std::wstring shortened_text(std::wstring_view text, std::size_t max_line, std::size_t max_lines);

}  // namespace plenwick

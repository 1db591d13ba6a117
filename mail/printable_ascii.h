// Printable ASCII (0x20 to 0x7E): the only bytes that text from a server or
// from the user may keep when it is shown in a message or a trace line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plenwick::smtp_detail {

// True for a byte from 0x20 (space) to 0x7E ("~").
bool is_printable_ascii(char c);

// True when every byte of the text is printable ASCII.
bool is_printable_ascii(std::string_view text);

// The text with control characters and bytes above 0x7E shown as \xNN, for
// messages.
std::string printable(std::string_view text);

// At most `longest` bytes of the text, each byte that is not printable ASCII
// shown as "?".
std::string printable_prefix(std::string_view text, std::size_t longest);

}  // namespace plenwick::smtp_detail

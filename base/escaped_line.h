// Text kept on one line of a settings file: a backslash is written "\\", a
// line break "\n", and a carriage return, any other control byte and every
// byte that is not part of valid UTF-8 "\xHH" (two hexadecimal digits), so
// that the line is UTF-8 text that any editor keeps, and any bytes (a file
// name's, which need not be UTF-8) come back as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plenwick {

std::string escape_line(std::string_view text);
// Nothing when a backslash is followed by anything but '\\', 'n' or 'x'
// and two hexadecimal digits.
std::optional<std::string> unescape_line(std::string_view line);

}  // namespace plenwick

// Text kept on one line of a settings file: a backslash is written "\\" and
// a line break "\n".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plenwick {

std::string escape_line(std::string_view text);
// Nothing when a backslash is followed by anything but '\\' or 'n'.
std::optional<std::string> unescape_line(std::string_view line);

}  // namespace plenwick

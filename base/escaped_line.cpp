#include "base/escaped_line.h"

namespace plenwick {

std::string escape_line(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::optional<std::string> unescape_line(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    if (line[i] == '\\') out += '\\';
    else if (line[i] == 'n') out += '\n';
    else return std::nullopt;
  }
  return out;
}

}  // namespace plenwick

#include "base/shortened_text.h"

#include <algorithm>

namespace plenwick {

std::wstring shortened_text(std::wstring_view text, std::size_t max_line, std::size_t max_lines) {
  std::wstring shown;
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    if (start == text.size() && start > 0) break;  // the text ended with its line break
    const std::size_t end = std::min(text.find(L'\n', start), text.size());
    if (lines == max_lines) {
      // More lines than are shown: the last one kept says so.
      if (!shown.empty() && shown.back() == L'\n') shown.pop_back();
      if (shown.empty() || shown.back() != ellipsis) shown += ellipsis;
      break;
    }
    const std::wstring_view line = text.substr(start, end - start);
    if (line.size() > max_line) {
      shown.append(line.substr(0, max_line));
      shown += ellipsis;
    } else {
      shown.append(line);
    }
    ++lines;
    if (end == text.size()) break;
    shown += L'\n';
    start = end + 1;
  }
  return shown;
}

}  // namespace plenwick

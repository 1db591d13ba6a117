// The trace channel: each line of a command sent or a reply received, on
// standard error by default, prefixed so it can be told from other output.
#include <cstdio>

#include "mail/smtp.h"

namespace plenwick {

void CSmtp::trace(std::string_view direction, std::string_view text) const {
  if (!trace_sink) return;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string entry = "smtp: ";
    entry += direction;
    entry += ' ';
    entry += line;
    trace_sink(entry);
    start = end + 1;
  }
}

void CSmtp::set_trace_sink(std::function<void(std::string_view)> sink) { trace_sink = std::move(sink); }

namespace smtp_detail {

void write_trace_line(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace smtp_detail
}  // namespace plenwick

#include "mail/smtp_reply.h"

#include <cctype>

namespace plenwick {
namespace smtp_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_final_line(std::string_view line_with_crlf) {
  if (line_with_crlf.size() < 5) return false;
  if (!is_digit(line_with_crlf[0]) || !is_digit(line_with_crlf[1]) || !is_digit(line_with_crlf[2]))
    return false;
  return line_with_crlf.size() == 5 || line_with_crlf[3] == ' ';
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<int> complete_reply_code(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(start, end + 2 - start);
    if (is_final_line(line)) return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    start = end + 2;
  }
}

std::string final_line(std::string_view reply) {
  if (reply.ends_with("\r\n")) reply.remove_suffix(2);
  const std::size_t start = reply.rfind("\r\n");
  return std::string(start == std::string_view::npos ? reply : reply.substr(start + 2));
}

bool has_keyword(std::string_view text, std::string_view keyword) {
  if (text.empty() || keyword.empty() || text.size() < keyword.size()) return false;
  for (std::size_t at = 1; at + keyword.size() <= text.size(); ++at) {
    if (!equal_ignoring_case(text.substr(at, keyword.size()), keyword)) continue;
    const char before = text[at - 1];
    if (before != ' ' && before != '-' && before != '=') continue;
    const std::size_t after = at + keyword.size();
    if (after >= text.size()) continue;
    const char next = text[after];
    if (next == ' ' || next == '=' || (next == '\r' && after + 1 < text.size() && text[after + 1] == '\n'))
      return true;
  }
  return false;
}

}  // namespace smtp_detail

}  // namespace plenwick

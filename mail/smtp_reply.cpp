/*
 * Interprets the text of SMTP replies: when a reply is complete, what its code and last line are,
 * and what an EHLO reply offers. Capabilities are collected once from the EHLO text, stored in
 * capitals, and then queried in any letter case. The other functions work directly on the text
 * passed in and keep no state.
 */
#include "mail/smtp_reply.h"

#include <cctype>

namespace plenwick {
namespace smtp_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The size includes CR LF, so five characters are a bare code such as "250" with no text, which
// also ends a reply. "250-" marks a line that others follow.
bool is_final_line(std::string_view line_with_crlf) {
  if (line_with_crlf.size() < 5) return false;
  if (!is_digit(line_with_crlf[0]) || !is_digit(line_with_crlf[1]) || !is_digit(line_with_crlf[2]))
    return false;
  return line_with_crlf.size() == 5 || line_with_crlf[3] == ' ';
}

// Compares over the length of `a` alone, so `b` must be at least as long; has_keyword passes
// pieces of equal length.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string in_capitals(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// The words of `text` separated by spaces and "=".
template <typename Visit>
void for_each_word(std::string_view text, Visit visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(" =", start);
    if (end == std::string_view::npos) end = text.size();
    // Separators in a row yield no empty word: "=LOGIN PLAIN" gives LOGIN and PLAIN.
    if (end > start) visit(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// No value means that more input is needed. For "250-a" and "250 b", each ended by CR LF, the
// first line is passed over and the second gives 2*100 + 5*10 + 0 = 250.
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
  // The closing line break goes first; otherwise the search below would find it and return an
  // empty line.
  if (reply.ends_with("\r\n")) reply.remove_suffix(2);
  const std::size_t start = reply.rfind("\r\n");
  return std::string(start == std::string_view::npos ? reply : reply.substr(start + 2));
}

bool has_keyword(std::string_view text, std::string_view keyword) {
  if (text.empty() || keyword.empty() || text.size() < keyword.size()) return false;
  // Starts at 1 because a match needs a separator before it, so a keyword at the very start of the
  // text does not count.
  for (std::size_t at = 1; at + keyword.size() <= text.size(); ++at) {
    if (!equal_ignoring_case(text.substr(at, keyword.size()), keyword)) continue;
    const char before = text[at - 1];
    if (before != ' ' && before != '-' && before != '=') continue;
    const std::size_t after = at + keyword.size();
    // A keyword that ends the text is not accepted: a space, "=" or CR LF must follow, which also
    // keeps a longer word from matching by its beginning.
    if (after >= text.size()) continue;
    const char next = text[after];
    if (next == ' ' || next == '=' || (next == '\r' && after + 1 < text.size() && text[after + 1] == '\n'))
      return true;
  }
  return false;
}

Capabilities Capabilities::from_ehlo_reply(std::string_view reply) {
  Capabilities capabilities;
  std::size_t start = 0;
  // Only lines closed by CR LF are read; a remainder without one is ignored.
  for (std::size_t end; (end = reply.find("\r\n", start)) != std::string_view::npos; start = end + 2) {
    const std::string_view line = reply.substr(start, end - start);
    if (line.size() < 5 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2])) continue;
    if (line[3] != '-' && line[3] != ' ') continue;
    const std::string_view text = line.substr(4);
    // Cutting at "=" as well as at a space makes "AUTH=LOGIN" count as AUTH.
    const std::string keyword = in_capitals(text.substr(0, text.find_first_of(" =")));
    if (keyword.empty()) continue;
    capabilities.extensions_.insert(keyword);
    if (keyword != "AUTH") continue;
    // Mechanisms from several AUTH lines add up in the same set.
    for_each_word(text.substr(keyword.size()),
                  [&](std::string_view word) { capabilities.mechanisms_.insert(in_capitals(word)); });
  }
  return capabilities;
}

// The stored names are in capitals, so the name asked for must be converted too.
bool Capabilities::offers(std::string_view extension) const { return extensions_.contains(in_capitals(extension)); }

bool Capabilities::offers_mechanism(std::string_view mechanism) const {
  return mechanisms_.contains(in_capitals(mechanism));
}

}  // namespace smtp_detail

}  // namespace plenwick

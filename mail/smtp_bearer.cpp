/*
 * Builds the raw, not yet base64-encoded first messages of the two token logins and extracts the
 * status from a JSON refusal. The builders copy the token unchecked between %x01 separators, so
 * is_bearer_token() has to accept it beforehand.
 */
#include "mail/smtp_bearer.h"

#include "mail/printable_ascii.h"
#include "mail/smtp_login.h"

namespace plenwick::smtp_detail {
namespace {

bool is_bearer_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '+' || c == '/';
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool is_bearer_token(std::string_view token) {
  // Skips trailing "=": "ab==" gives end 1, while "a=b" gives 2 and fails at its inner "=". An
  // empty or all-"=" token gives npos.
  const std::size_t end = token.find_last_not_of('=');
  if (end == std::string_view::npos) return false;
  for (std::size_t i = 0; i <= end; ++i)
    if (!is_bearer_character(token[i])) return false;
  return true;
}

std::string oauthbearer_response(std::string_view user, std::string_view host, std::uint16_t port,
                                 std::string_view token) {
  std::string response = "n,a=" + gs2_name(user) + ",\x01";
  if (!host.empty()) response += "host=" + std::string(host) + "\x01";
  if (port != 0) response += "port=" + std::to_string(port) + "\x01";
  response += "auth=Bearer " + std::string(token) + "\x01\x01";
  return response;
}

std::string xoauth2_response(std::string_view user, std::string_view token) {
  // The literal is split because "\x01a" would be read as the single escape 0x1A.
  return "user=" + std::string(user) + "\x01" "auth=Bearer " + std::string(token) + "\x01\x01";
}

std::string json_status(std::string_view json) {
  constexpr std::size_t longest = 100;
  for (std::size_t at = json.find("\"status\""); at != std::string_view::npos; at = json.find("\"status\"", at + 1)) {
    std::size_t i = at + 8;
    while (i < json.size() && is_json_space(json[i])) ++i;
    // Without a colon this match is a value, as in {"error":"status"}, so the search goes on.
    if (i == json.size() || json[i] != ':') continue;
    ++i;
    while (i < json.size() && is_json_space(json[i])) ++i;
    std::string status;
    if (i < json.size() && json[i] == '"') {
      for (++i; i < json.size() && json[i] != '"'; ++i) {
        // Drops the backslash and keeps the next character, so \" does not end the string.
        if (json[i] == '\\' && i + 1 < json.size()) ++i;
        status += json[i];
      }
    } else {
      // An unquoted value such as 401 runs to a comma, brace or space.
      for (; i < json.size() && json[i] != ',' && json[i] != '}' && !is_json_space(json[i]); ++i) status += json[i];
    }
    return printable_prefix(status, longest);
  }
  return {};
}

}  // namespace plenwick::smtp_detail

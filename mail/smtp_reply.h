// Reading SMTP replies: when a reply is complete, its code, the keyword
// search in an EHLO reply, and what an EHLO reply offers.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace plenwick::smtp_detail {

// The code of the reply in `text` once its final line has arrived: the first
// CR LF-terminated line of at least 5 bytes that starts with three digits
// followed by a space, or that is exactly three digits. Earlier lines
// ("250-..."), short lines and a last line still without its CR LF do not end
// the reply.
std::optional<int> complete_reply_code(std::string_view text);

// The last line of a complete reply, without its CR LF.
std::string final_line(std::string_view reply);

// True when `keyword` occurs in `text` (letter case ignored) at a position
// after the first character, preceded by a space, "-" or "=", and followed by
// a space, "=" or CR LF.
bool has_keyword(std::string_view text, std::string_view keyword);

// What the server offers, read once from its EHLO reply: the extension
// keyword of every line ("250-AUTH PLAIN LOGIN" offers AUTH, "250 8BITMIME"
// offers 8BITMIME) and the SASL mechanisms of its AUTH lines, both in
// capitals. "AUTH=PLAIN LOGIN", the form of old servers, counts like
// "AUTH PLAIN LOGIN"; several AUTH lines add up. The first line is read like
// the others (its server name is an extension of no meaning). Lines without
// a reply code and a "-" or a space after it offer nothing. Every name found
// here is one that has_keyword() finds in the same reply.
class Capabilities {
 public:
  static Capabilities from_ehlo_reply(std::string_view reply);

  // Letter case is ignored.
  bool offers(std::string_view extension) const;
  bool offers_mechanism(std::string_view mechanism) const;

  const std::set<std::string>& extensions() const { return extensions_; }
  const std::set<std::string>& mechanisms() const { return mechanisms_; }

 private:
  std::set<std::string> extensions_;
  std::set<std::string> mechanisms_;
};

}  // namespace plenwick::smtp_detail

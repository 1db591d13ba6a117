// Reading SMTP replies: when a reply is complete, its code, and the keyword
// search in an EHLO reply.
#pragma once

#include <optional>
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

}  // namespace plenwick::smtp_detail

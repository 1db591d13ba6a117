// Building the message text: header lines, body blocks and attachment parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail/smtp.h"

namespace plenwick::smtp_detail {

inline constexpr std::string_view mime_boundary = "__MESSAGE__ID__54yg6f6h6y456345";
inline constexpr std::size_t attachment_chunk = 54;  // one base64 line of 72 characters
// All attachments of one message together must stay below 5121 KiB.
inline constexpr std::uint64_t attachment_limit_kib = 5120;

// A header value with every CR and LF turned into a space, so that no value
// can end its header line.
std::string header_value(std::string_view text);

// "name<address>" entries joined by commas, without spaces.
std::string address_list(const std::vector<Recipient>& list);

// One body entry as sent: every line break made CR LF, every line that
// begins with "." given one more ".", and a final CR LF.
std::string body_block(std::string_view entry);

// The part of a path after its last "/".
std::string attachment_name(std::string_view path);

}  // namespace plenwick::smtp_detail

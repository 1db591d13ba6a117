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

// "name<address>" entries joined by commas, without spaces; a name with
// bytes above 0x7F goes out as encoded words in `charset`, then a space.
std::string address_list(const std::vector<Recipient>& list, std::string_view charset);
std::string address_list(const std::vector<Recipient>& list);

// One body entry as sent: every line break made CR LF, every line that
// begins with "." given one more ".", and a final CR LF.
std::string body_block(std::string_view entry);

// The part of a path after its last "/".
std::string attachment_name(std::string_view path);

// Whether the text holds a byte above 0x7F.
bool has_8bit(std::string_view text);

// A header text as RFC 2047 encoded words ("=?utf-8?B?...?=") when it holds
// bytes above 0x7F, folded between words; pure ASCII text unchanged. A word
// never splits a UTF-8 sequence.
std::string encoded_words(std::string_view text, std::string_view charset);

// Quoted-printable (RFC 2045) of one body entry: its line breaks stay hard
// line breaks (CR LF), longer lines are cut with soft breaks at 76.
std::string quoted_printable(std::string_view entry);

// The name="..." parameter of a MIME header for `name`: a quoted string
// (RFC 2045, with \ and \" escaped) for printable ASCII, otherwise the
// RFC 2231 form name*=utf-8''%XX... .
std::string mime_name_parameter(std::string_view parameter, std::string_view value);

}  // namespace plenwick::smtp_detail

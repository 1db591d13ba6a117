// Base64 of RFC 4648 with the alphabet of RFC 2045, used by the SMTP login
// exchanges and for attachments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plenwick {

inline constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard encoding with "=" padding and no line breaks.
std::string to_base64(const void* data, std::size_t length);
inline std::string to_base64(std::string_view bytes) { return to_base64(bytes.data(), bytes.size()); }

// Decodes groups of four characters and stops at the first "=", at the first
// character outside the alphabet (such as the CR that ends a reply line) or at
// the end of the text. A final group of two or three characters gives one or
// two bytes; a single leftover character gives nothing. Never fails.
std::string from_base64(std::string_view text);

}  // namespace plenwick

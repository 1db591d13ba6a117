// The CRAM-MD5 login (RFC 2195).
#pragma once

#include <string>
#include <string_view>

namespace plenwick::smtp_detail {

// HMAC-MD5 (RFC 2104) as 32 lowercase hex digits; a key longer than 64
// bytes is replaced by its MD5 digest.
std::string hmac_md5_hex(std::string_view key, std::string_view message);

// The CRAM-MD5 response text: login, a space, the HMAC of the challenge.
std::string cram_md5_response(std::string_view login, std::string_view password, std::string_view challenge);

}  // namespace plenwick::smtp_detail

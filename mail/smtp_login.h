// The SASL computations of the SMTP login (PLAIN, CRAM-MD5, DIGEST-MD5),
// free of any I/O so they can be checked against their RFC examples.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plenwick::smtp_detail {

// A fresh client nonce for DIGEST-MD5: 64 random bits as lowercase hex
// without leading zeros. Throws 206 when no random bytes can be had.
std::string client_nonce();

// The PLAIN token: a zero byte, the login, a zero byte, the password.
std::string plain_token(std::string_view login, std::string_view password);

// HMAC-MD5 (RFC 2104) as 32 lowercase hex digits; a key longer than 64
// bytes is replaced by its MD5 digest.
std::string hmac_md5_hex(std::string_view key, std::string_view message);

// The CRAM-MD5 response text: login, a space, the HMAC of the challenge.
std::string cram_md5_response(std::string_view login, std::string_view password, std::string_view challenge);

struct DigestChallenge {
  std::string nonce;
  std::string realm;  // empty when the challenge names none
};

// The nonce and realm of a decoded DIGEST-MD5 challenge; none when the nonce
// is missing or a value lacks its closing double quote.
std::optional<DigestChallenge> parse_digest_challenge(std::string_view text);

struct DigestInputs {
  std::string_view login;
  std::string_view password;
  DigestChallenge challenge;
  std::string cnonce;
  std::string digest_uri;  // "smtp/" and the server's dotted address
};

// The DIGEST-MD5 response text (RFC 2831) with qop "auth" and nc 00000001.
std::string digest_md5_response(const DigestInputs& inputs);

}  // namespace plenwick::smtp_detail

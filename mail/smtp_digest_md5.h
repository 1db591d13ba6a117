// The DIGEST-MD5 login (RFC 2831).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mail/smtp.h"

namespace plenwick::smtp_detail {

// A fresh client nonce for DIGEST-MD5: 64 random bits as lowercase hex
// without leading zeros. Throws 206 when no random bytes can be had.
std::string client_nonce(const CSmtp::RandomSource& random);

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

// The SASL computations of the SMTP login (PLAIN, CRAM-MD5, DIGEST-MD5 and
// the token logins OAUTHBEARER and XOAUTH2; SCRAM-SHA-256 has smtp_scram.h),
// free of any I/O so they can be checked against their RFC examples.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mail/smtp.h"

namespace plenwick::smtp_detail {

// A login refused in a way that leaves the connection ready for another
// mechanism: SCRAM-SHA-256 answered with 535, or a password that SASLprep
// cannot prepare (nothing sent).
class MechanismRefused : public ECSmtp {
 public:
  using ECSmtp::ECSmtp;
};

// `count` bytes from `random`, or from OpenSSL's RAND_bytes when it is
// empty. Throws 206 when no random bytes can be had.
std::string random_bytes(const CSmtp::RandomSource& random, std::size_t count);

// A fresh client nonce for DIGEST-MD5: 64 random bits as lowercase hex
// without leading zeros. Throws 206 when no random bytes can be had.
std::string client_nonce(const CSmtp::RandomSource& random);

// A name as GS2 carries it (RFC 5801): "=" as "=3D" and "," as "=2C".
std::string gs2_name(std::string_view name);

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

// True when `token` can stand after "Bearer " (RFC 6750 b64token): letters,
// digits, "-._~+/", then any "=". Such a token cannot break the framing of
// the token logins.
bool is_bearer_token(std::string_view token);

// The OAUTHBEARER initial response (RFC 7628): the GS2 header naming the
// user, then host, port (when not 0) and "auth=Bearer <token>", each ended
// by %x01, and a final %x01.
std::string oauthbearer_response(std::string_view user, std::string_view host, std::uint16_t port,
                                 std::string_view token);

// The XOAUTH2 initial response: "user=<user>", %x01, "auth=Bearer <token>",
// %x01, %x01.
std::string xoauth2_response(std::string_view user, std::string_view token);

// The value of "status" in the JSON error that comes with a refused token,
// such as {"status":"invalid_token","scope":"..."}, as printable text; empty
// when there is none.
std::string json_status(std::string_view json);

}  // namespace plenwick::smtp_detail

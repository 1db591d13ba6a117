/*
 * Reads the server's DIGEST-MD5 challenge, makes the client nonce and builds the response text
 * from both. The caller parses the challenge first, puts the result into DigestInputs with the
 * credentials, and passes that to digest_md5_response. Nothing is kept between calls.
 */
#include "mail/smtp_digest_md5.h"

#include <cstdio>

#include "mail/md5.h"
#include "mail/smtp_login.h"

namespace plenwick::smtp_detail {
namespace {

// Both the hash and the response text take these two constants, so the values sent are those that
// were hashed.
constexpr std::string_view digest_nc = "00000001";
constexpr std::string_view digest_qop = "auth";

// The value after `name`: it starts 7 characters after the name begins
// (past `="`) and runs to the next double quote.
std::optional<std::string> quoted_value(std::string_view text, std::size_t name_at) {
  // Seven fits names of five letters, such as nonce and realm: in nonce="abc" the name begins at
  // 0, =" takes 5 and 6, and the value starts at 7.
  const std::size_t start = name_at + 7;
  if (start > text.size()) return std::nullopt;
  const std::size_t end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(start, end - start));
}

std::string quoted(std::string_view value) { return "\"" + std::string(value) + "\""; }

}  // namespace

std::string client_nonce(const CSmtp::RandomSource& random) {
  const std::string bytes = random_bytes(random, 8);
  unsigned long long value = 0;
  // Without the unsigned cast, a byte above 0x7F could turn negative and set all the higher bits
  // of the value.
  for (const char byte : bytes) value = value << 8 | static_cast<unsigned char>(byte);
  char text[24];
  std::snprintf(text, sizeof text, "%llx", value);
  return text;
}

std::optional<DigestChallenge> parse_digest_challenge(std::string_view text) {
  DigestChallenge challenge;
  const std::size_t nonce_at = text.find("nonce");
  if (nonce_at == std::string_view::npos) return std::nullopt;
  auto nonce = quoted_value(text, nonce_at);
  if (!nonce) return std::nullopt;
  challenge.nonce = std::move(*nonce);

  // A challenge without a realm is accepted and leaves the field empty, but a realm that is
  // present and unterminated rejects the whole challenge.
  const std::size_t realm_at = text.find("realm");
  if (realm_at != std::string_view::npos) {
    auto realm = quoted_value(text, realm_at);
    if (!realm) return std::nullopt;
    challenge.realm = std::move(*realm);
  }
  return challenge;
}

std::string digest_md5_response(const DigestInputs& in) {
  const DigestChallenge& c = in.challenge;
  // This digest stays raw, unlike the ones below, because RFC 2831 hashes its 16 bytes and not
  // their hex form.
  const std::string a1 = md5_bytes(std::string(in.login) + ":" + c.realm + ":" + std::string(in.password));
  const std::string ha1 = md5_hex(a1 + ":" + c.nonce + ":" + in.cnonce);
  const std::string ha2 = md5_hex("AUTHENTICATE:" + in.digest_uri);
  const std::string response = md5_hex(ha1 + ":" + c.nonce + ":" + std::string(digest_nc) + ":" + in.cnonce +
                                       ":" + std::string(digest_qop) + ":" + ha2);

  std::string text = "charset=utf-8,username=" + quoted(in.login);
  // An empty realm is left out of the text, yet it still stands between the two colons of the
  // first hash.
  if (!c.realm.empty()) text += ",realm=" + quoted(c.realm);
  text += ",nonce=" + quoted(c.nonce);
  text += ",nc=" + std::string(digest_nc);
  text += ",cnonce=" + quoted(in.cnonce);
  text += ",digest-uri=" + quoted(in.digest_uri);
  text += ",response=" + response;
  text += ",qop=" + std::string(digest_qop);
  return text;
}

}  // namespace plenwick::smtp_detail

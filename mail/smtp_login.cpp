// SMTP AUTH (RFC 4954) of CSmtp: LOGIN, PLAIN, CRAM-MD5 and DIGEST-MD5,
// chosen in that order from the EHLO reply. Lines that carry credentials or
// values computed from them never reach the trace.
#include "mail/smtp_login.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>

#include "mail/base64.h"
#include "mail/md5.h"
#include "mail/smtp.h"
#include "mail/smtp_commands.h"
#include "mail/smtp_reply.h"

namespace plenwick {
namespace smtp_detail {
namespace {

constexpr std::size_t hmac_block = 64;
constexpr std::string_view digest_nc = "00000001";
constexpr std::string_view digest_qop = "auth";

std::string raw_md5(std::string_view bytes) {
  const auto digest = md5_raw(bytes);
  return std::string(digest.begin(), digest.end());
}

// The value after `name`: it starts 7 characters after the name begins
// (past `="`) and runs to the next double quote.
std::optional<std::string> quoted_value(std::string_view text, std::size_t name_at) {
  const std::size_t start = name_at + 7;
  if (start > text.size()) return std::nullopt;
  const std::size_t end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(start, end - start));
}

std::string quoted(std::string_view value) { return "\"" + std::string(value) + "\""; }

}  // namespace

std::string client_nonce() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw ECSmtp(206, "no random bytes for the client nonce");
  unsigned long long value = 0;
  for (const unsigned char byte : bytes) value = value << 8 | byte;
  char text[24];
  std::snprintf(text, sizeof text, "%llx", value);
  return text;
}

std::string plain_token(std::string_view login, std::string_view password) {
  std::string token(1, '\0');
  token += login;
  token += '\0';
  token += password;
  return token;
}

std::string hmac_md5_hex(std::string_view key, std::string_view message) {
  const std::string short_key = key.size() > hmac_block ? raw_md5(key) : std::string(key);
  std::string inner_pad(hmac_block, '\0');
  std::string outer_pad(hmac_block, '\0');
  for (std::size_t i = 0; i < hmac_block; ++i) {
    const unsigned char k = i < short_key.size() ? static_cast<unsigned char>(short_key[i]) : 0;
    inner_pad[i] = static_cast<char>(k ^ 0x36);
    outer_pad[i] = static_cast<char>(k ^ 0x5c);
  }
  const std::string inner = raw_md5(inner_pad + std::string(message));
  return md5_hex(outer_pad + inner);
}

std::string cram_md5_response(std::string_view login, std::string_view password, std::string_view challenge) {
  return std::string(login) + " " + hmac_md5_hex(password, challenge);
}

std::optional<DigestChallenge> parse_digest_challenge(std::string_view text) {
  DigestChallenge challenge;
  const std::size_t nonce_at = text.find("nonce");
  if (nonce_at == std::string_view::npos) return std::nullopt;
  auto nonce = quoted_value(text, nonce_at);
  if (!nonce) return std::nullopt;
  challenge.nonce = std::move(*nonce);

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
  const std::string a1 = raw_md5(std::string(in.login) + ":" + c.realm + ":" + std::string(in.password));
  const std::string ha1 = md5_hex(a1 + ":" + c.nonce + ":" + in.cnonce);
  const std::string ha2 = md5_hex("AUTHENTICATE:" + in.digest_uri);
  const std::string response = md5_hex(ha1 + ":" + c.nonce + ":" + std::string(digest_nc) + ":" + in.cnonce +
                                       ":" + std::string(digest_qop) + ":" + ha2);

  std::string text = "charset=utf-8,username=" + quoted(in.login);
  if (!c.realm.empty()) text += ",realm=" + quoted(c.realm);
  text += ",nonce=" + quoted(c.nonce);
  text += ",nc=" + std::string(digest_nc);
  text += ",cnonce=" + quoted(in.cnonce);
  text += ",digest-uri=" + quoted(in.digest_uri);
  text += ",response=" + response;
  text += ",qop=" + std::string(digest_qop);
  return text;
}

}  // namespace smtp_detail

namespace {

std::string base64_line(std::string_view bytes) { return to_base64(bytes) + "\r\n"; }

// The challenge of a "334 <base64>" reply, decoded.
std::string server_challenge(const std::string& reply) {
  return reply.size() > 4 ? from_base64(std::string_view(reply).substr(4)) : std::string();
}

}  // namespace

void CSmtp::log_in() {
  if (login.empty()) throw ECSmtp(204);
  if (password.empty()) throw ECSmtp(205);
  // The mechanisms in the order of preference; the first one that the EHLO
  // reply offers is used, whatever order the server lists them in.
  struct Mechanism {
    std::string_view name;
    void (CSmtp::*run)();
  };
  static constexpr Mechanism mechanisms[] = {
      {"LOGIN", &CSmtp::log_in_with_login},
      {"PLAIN", &CSmtp::log_in_with_plain},
      {"CRAM-MD5", &CSmtp::log_in_with_cram_md5},
      {"DIGEST-MD5", &CSmtp::log_in_with_digest_md5},
  };
  const std::string ehlo_reply = last_reply();
  for (const Mechanism& mechanism : mechanisms) {
    if (smtp_detail::has_keyword(ehlo_reply, mechanism.name)) {
      (this->*mechanism.run)();
      return;
    }
  }
  throw ECSmtp(417, "the server offers none of LOGIN, PLAIN, CRAM-MD5 and DIGEST-MD5");
}

void CSmtp::log_in_with_login() {
  send_text(SmtpStepId::auth_login, "AUTH LOGIN\r\n");
  read_reply(SmtpStepId::auth_login);
  send_text(SmtpStepId::login_user, base64_line(login), Trace::hide);
  read_reply(SmtpStepId::login_user);
  send_text(SmtpStepId::login_password, base64_line(password), Trace::hide);
  read_reply(SmtpStepId::login_password);
}

void CSmtp::log_in_with_plain() {
  send_text(SmtpStepId::auth_plain, "AUTH PLAIN " + base64_line(smtp_detail::plain_token(login, password)),
            Trace::hide);
  read_reply(SmtpStepId::auth_plain);
}

void CSmtp::log_in_with_cram_md5() {
  send_text(SmtpStepId::auth_cram_md5, "AUTH CRAM-MD5\r\n");
  read_reply(SmtpStepId::auth_cram_md5);
  const std::string challenge = server_challenge(last_reply());
  send_text(SmtpStepId::login_password, base64_line(smtp_detail::cram_md5_response(login, password, challenge)),
            Trace::hide);
  read_reply(SmtpStepId::login_password);
}

void CSmtp::log_in_with_digest_md5() {
  send_text(SmtpStepId::auth_digest_md5, "AUTH DIGEST-MD5\r\n");
  read_reply(SmtpStepId::auth_digest_md5);
  auto challenge = smtp_detail::parse_digest_challenge(server_challenge(last_reply()));
  if (!challenge) throw ECSmtp(207, "the challenge holds no usable nonce or realm");

  const smtp_detail::DigestInputs inputs{login, password, std::move(*challenge), smtp_detail::client_nonce(),
                                         "smtp/" + commands->channel().peer_address()};
  send_text(SmtpStepId::digest_response, base64_line(smtp_detail::digest_md5_response(inputs)), Trace::hide);
  // The server's answer (rspauth=...) is computed from the password.
  read_reply(SmtpStepId::digest_response, Trace::hide);
  send_text(SmtpStepId::login_password, "\r\n");
  read_reply(SmtpStepId::login_password);
}

}  // namespace plenwick

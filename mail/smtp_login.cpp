// SMTP AUTH (RFC 4954) of CSmtp. With a password: SCRAM-SHA-256, LOGIN,
// PLAIN, CRAM-MD5 and DIGEST-MD5, the first of them that the EHLO reply
// offers, going on to the next after a refusal of SCRAM-SHA-256; with an
// access token: OAUTHBEARER, else XOAUTH2; or the one mechanism pinned.
// Lines that carry credentials or values computed from them never reach the
// trace.
#include "mail/smtp_login.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <span>

#include "mail/base64.h"
#include "mail/printable_ascii.h"
#include "mail/saslprep.h"
#include "mail/smtp.h"
#include "mail/smtp_commands.h"
#include "mail/smtp_bearer.h"
#include "mail/smtp_cram_md5.h"
#include "mail/smtp_digest_md5.h"
#include "mail/smtp_plain.h"
#include "mail/smtp_reply.h"
#include "mail/smtp_scram.h"

namespace plenwick {
namespace smtp_detail {

// `count` bytes from `random`, or from OpenSSL when none is given.
std::string random_bytes(const CSmtp::RandomSource& random, std::size_t count) {
  std::string bytes(count, '\0');
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  const bool filled = random ? random(data, count) : count <= INT_MAX && RAND_bytes(data, static_cast<int>(count)) == 1;
  if (!filled) throw ECSmtp(206, "no random bytes for the client nonce");
  return bytes;
}

std::string gs2_name(std::string_view name) {
  std::string escaped;
  for (const char c : name) {
    if (c == '=') {
      escaped += "=3D";
    } else if (c == ',') {
      escaped += "=2C";
    } else {
      escaped += c;
    }
  }
  return escaped;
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
  const bool with_token = !access_token.empty();
  if (!with_token && password.empty()) throw ECSmtp(205);
  if (with_token && !smtp_detail::is_bearer_token(access_token))
    throw ECSmtp(206, "the access token holds characters that no bearer token may hold");
  struct Mechanism {
    std::string_view name;
    void (CSmtp::*run)();
  };
  // The mechanisms in the order of smtp_password_mechanisms and
  // smtp_token_mechanisms; the first one that the EHLO reply offers is
  // used, whatever order the server lists them in.
  static constexpr Mechanism password_mechanisms[] = {
      {smtp_password_mechanisms[0], &CSmtp::log_in_with_scram_sha_256},
      {smtp_password_mechanisms[1], &CSmtp::log_in_with_login},
      {smtp_password_mechanisms[2], &CSmtp::log_in_with_plain},
      {smtp_password_mechanisms[3], &CSmtp::log_in_with_cram_md5},
      {smtp_password_mechanisms[4], &CSmtp::log_in_with_digest_md5},
  };
  static constexpr Mechanism token_mechanisms[] = {
      {smtp_token_mechanisms[0], &CSmtp::log_in_with_oauthbearer},
      {smtp_token_mechanisms[1], &CSmtp::log_in_with_xoauth2},
  };
  const std::span<const Mechanism> candidates =
      with_token ? std::span<const Mechanism>(token_mechanisms) : std::span<const Mechanism>(password_mechanisms);
  const auto offered = [this](const Mechanism& candidate) {
    return commands->capabilities().offers_mechanism(candidate.name);
  };

  if (!mechanism.empty()) {
    const auto pinned = std::find_if(candidates.begin(), candidates.end(),
                                     [this](const Mechanism& candidate) { return candidate.name == mechanism; });
    if (pinned == candidates.end())
      throw ECSmtp(417, "the login mechanism " + smtp_detail::printable(mechanism) + " does not log in with " +
                            (with_token ? "an access token" : "a password"));
    if (!offered(*pinned))
      throw ECSmtp(417, "the server does not offer " + mechanism + ", the only login mechanism allowed");
    (this->*pinned->run)();
    return;
  }

  for (auto candidate = candidates.begin(); candidate != candidates.end(); ++candidate) {
    if (!offered(*candidate)) continue;
    try {
      (this->*candidate->run)();
      return;
    } catch (const smtp_detail::MechanismRefused& refusal) {
      const auto next = std::find_if(candidate + 1, candidates.end(), offered);
      if (next == candidates.end()) throw;
      // The refusal says nothing of the credentials; it is traced with its
      // cause, and the next mechanism is tried on the same connection.
      std::string line = std::string(candidate->name) + " was refused (" + refusal.error_text();
      if (!refusal.detail().empty()) line += ": " + refusal.detail();
      commands->trace("!", line + "); trying " + std::string(next->name));
    }
  }
  throw ECSmtp(417, with_token ? "the server offers neither OAUTHBEARER nor XOAUTH2 for the access token"
                               : "the server offers none of SCRAM-SHA-256, LOGIN, PLAIN, CRAM-MD5 and DIGEST-MD5");
}

// Says "*" (RFC 4954) to end a login that the client gives up halfway, so
// that the server expects commands again and understands the QUIT that
// follows. A server that is gone meanwhile gets no QUIT.
void CSmtp::cancel_login() {
  try {
    send_text(SmtpStepId::auth_cancel, "*\r\n");
    read_any_reply(SmtpStepId::auth_cancel);
  } catch (const ECSmtp&) {
    connected = false;
  }
}

void CSmtp::log_in_with_scram_sha_256() {
  std::string problem;
  const auto user = saslprep(login, problem);
  if (!user) throw smtp_detail::MechanismRefused(206, "the login name " + problem + ", which SCRAM-SHA-256 cannot use");
  auto prepared = saslprep(password, problem);
  if (!prepared)
    throw smtp_detail::MechanismRefused(206, "the password " + problem + ", which SCRAM-SHA-256 cannot use");
  struct Wipe {
    std::string& text;
    ~Wipe() { OPENSSL_cleanse(text.data(), text.size()); }
  } wipe{*prepared};

  // 120 random bits, 20 characters of base64.
  smtp_detail::ScramSha256 scram(*user, to_base64(smtp_detail::random_bytes(random_source, 15)));
  send_text(SmtpStepId::auth_scram_sha_256, "AUTH SCRAM-SHA-256 " + base64_line(scram.client_first()), Trace::hide);
  // 535: the server cannot check a SCRAM proof for this account (it may
  // keep the password in another form); another mechanism may still do.
  if (read_any_reply(SmtpStepId::auth_scram_sha_256) == 535)
    throw smtp_detail::MechanismRefused(311, "the server answered: " + smtp_detail::final_line(last_reply()));
  commands->check_reply(SmtpStepId::auth_scram_sha_256);
  std::string client_final;
  try {
    client_final = scram.client_final(server_challenge(last_reply()), *prepared);
  } catch (const ECSmtp&) {
    cancel_login();
    throw;
  }
  send_text(SmtpStepId::scram_final, base64_line(client_final), Trace::hide);
  OPENSSL_cleanse(client_final.data(), client_final.size());
  // The server-final message carries the server's signature, which is
  // computed from the password: not traced.
  const int code = read_any_reply(SmtpStepId::scram_final, Trace::hide);
  if (code == 235) throw ECSmtp(406, "the server ended the login without proving that it knows the password");
  // A 535 reply holds no signature, only the refusal.
  if (code == 535)
    throw smtp_detail::MechanismRefused(406, "the server answered: " + smtp_detail::final_line(last_reply()));
  commands->check_reply(SmtpStepId::scram_final, Trace::hide);
  if (!scram.server_final_is_valid(server_challenge(last_reply()), problem)) {
    cancel_login();
    throw ECSmtp(406, problem);
  }
  send_text(SmtpStepId::login_password, "\r\n");
  read_reply(SmtpStepId::login_password);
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

  const smtp_detail::DigestInputs inputs{login, password, std::move(*challenge), smtp_detail::client_nonce(random_source),
                                         "smtp/" + commands->channel().peer_address()};
  send_text(SmtpStepId::digest_response, base64_line(smtp_detail::digest_md5_response(inputs)), Trace::hide);
  // The server's answer (rspauth=...) is computed from the password.
  read_reply(SmtpStepId::digest_response, Trace::hide);
  send_text(SmtpStepId::login_password, "\r\n");
  read_reply(SmtpStepId::login_password);
}

void CSmtp::log_in_with_oauthbearer() {
  send_auth_with_response(SmtpStepId::auth_oauthbearer, "OAUTHBEARER",
                          smtp_detail::oauthbearer_response(login, server_host, server_port, access_token));
  // A refusal is answered with a lone %x01 (RFC 7628, section 3.2.3).
  finish_token_login(SmtpStepId::auth_oauthbearer, "AQ==\r\n");
}

void CSmtp::log_in_with_xoauth2() {
  send_auth_with_response(SmtpStepId::auth_xoauth2, "XOAUTH2", smtp_detail::xoauth2_response(login, access_token));
  // A refusal is answered with an empty line.
  finish_token_login(SmtpStepId::auth_xoauth2, "\r\n");
}

// The initial response goes on the AUTH line while that line stays within
// SMTP's 512 octets; a longer one (an access token of several kilobytes)
// follows on a line of its own once the server has asked with an empty
// 334 (RFC 4954, section 4).
void CSmtp::send_auth_with_response(SmtpStepId step, std::string_view name, const std::string& response) {
  constexpr std::size_t command_line_limit = 512;
  std::string line = "AUTH " + std::string(name) + " " + base64_line(response);
  if (line.size() <= command_line_limit) {
    send_text(step, line, Trace::hide);
    OPENSSL_cleanse(line.data(), line.size());
    return;
  }
  OPENSSL_cleanse(line.data(), line.size());
  send_text(step, "AUTH " + std::string(name) + "\r\n");
  if (read_any_reply(step) != 334)
    throw ECSmtp(commands->steps[static_cast<std::size_t>(step)].error_code,
                 "the server answered: " + smtp_detail::final_line(last_reply()));
  std::string encoded = base64_line(response);
  send_text(step, encoded, Trace::hide);
  OPENSSL_cleanse(encoded.data(), encoded.size());
}

// 235: logged in. 334: the server refuses the token and says why in a JSON
// challenge; the client gives the answer the mechanism asks for, and the
// server's final reply (535) ends the login, reported with the JSON status.
void CSmtp::finish_token_login(SmtpStepId step, std::string_view refusal_answer) {
  if (read_any_reply(step) != 334) {
    commands->check_reply(step);
    return;
  }
  const std::string status = smtp_detail::json_status(server_challenge(last_reply()));
  send_text(SmtpStepId::login_password, refusal_answer);
  if (read_any_reply(SmtpStepId::login_password) == 235) return;
  std::string detail = "the server refused the access token";
  if (!status.empty()) detail += " (status " + status + ")";
  throw ECSmtp(406, detail + "; it answered: " + smtp_detail::final_line(last_reply()));
}

}  // namespace plenwick

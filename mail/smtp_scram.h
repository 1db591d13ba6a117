// SCRAM-SHA-256 (RFC 5802, RFC 7677) for the SMTP login, free of any I/O:
// the client's messages, its proof of the password and the check of the
// server's signature. No channel binding: the GS2 header is "n,,". The user
// name and the password come prepared (saslprep.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plenwick::smtp_detail {

// A server asking for more rounds than this is refused: it would have the
// client compute for seconds. RFC 7677 asks for at least 4096.
inline constexpr std::uint32_t scram_max_iterations = 1'000'000;

// The attributes of the server-first message.
struct ScramServerFirst {
  std::string nonce;  // r=: the client's nonce, then the server's part
  std::string salt;   // s=, decoded
  std::uint32_t iterations = 0;  // i=
};

// Reads the server-first message. None, with `problem` set, when an
// attribute is missing or malformed, the nonce does not begin with
// `client_nonce` or adds nothing to it, the salt is empty, the iteration
// count is 0 or above scram_max_iterations, or the server demands an
// extension (m=).
std::optional<ScramServerFirst> parse_scram_server_first(std::string_view text, std::string_view client_nonce,
                                                         std::string& problem);

// One SCRAM-SHA-256 exchange of the client.
class ScramSha256 {
 public:
  // `user`: the prepared login (escaped here); `client_nonce`: printable
  // ASCII without ",".
  ScramSha256(std::string_view user, std::string client_nonce);
  ~ScramSha256();
  ScramSha256(const ScramSha256&) = delete;
  ScramSha256& operator=(const ScramSha256&) = delete;

  // "n,,n=<user>,r=<client nonce>".
  std::string client_first() const;

  // The client-final message, with the proof of `password` (prepared), for
  // the server-first message. Throws ECSmtp 418 when the server-first
  // message cannot be used, 206 when OpenSSL cannot compute.
  std::string client_final(std::string_view server_first, std::string_view password);

  // True when the server-final message carries the signature that only a
  // server knowing the password can compute; else `problem` says why (an
  // e= error of the server, a missing or wrong v=). Call after client_final.
  bool server_final_is_valid(std::string_view server_final, std::string& problem) const;

 private:
  std::string first_bare_;        // "n=<user>,r=<client nonce>"
  std::string client_nonce_;
  std::string server_signature_;  // expected v=, raw
};

}  // namespace plenwick::smtp_detail

// The test mail server of scripts/mail-server as the tests see it: its
// settings (from $PLENWICK_MAIL_DIR/env), the messages delivered into its
// Maildir and the lines of its mail log.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace plenwick::test {

class MailServer {
 public:
  // Reads $PLENWICK_MAIL_DIR/env; `error` says what is missing when it fails.
  static std::optional<MailServer> load(std::string& error);

  const std::string& get(const std::string& key) const;  // "HOST" for PLENWICK_MAIL_HOST
  std::uint16_t port(const std::string& service) const;  // "TLS_CRAM_MD5" for ..._TLS_CRAM_MD5_PORT

  const std::string& host() const { return get("HOST"); }
  const std::string& login() const { return get("LOGIN"); }
  const std::string& password() const { return get("PASSWORD"); }
  const std::string& sender() const { return get("SENDER"); }
  const std::string& recipient() const { return get("RECIPIENT"); }

  // The first message in the recipient's Maildir whose text holds `needle`,
  // waiting up to `timeout` for it to be delivered.
  std::optional<std::string> wait_for_message(const std::string& needle,
                                              std::chrono::milliseconds timeout) const;

  // The mail log from byte `offset` on (0: all of it), and its current size.
  std::string log_since(std::uintmax_t offset) const;
  std::uintmax_t log_size() const;
  // Waits until the log from `offset` on holds `needle`; returns that part.
  std::optional<std::string> wait_for_log(std::uintmax_t offset, const std::string& needle,
                                          std::chrono::milliseconds timeout) const;

 private:
  std::map<std::string, std::string> settings_;
};

// A delivered message without the header lines that the server put in front
// (Return-Path, X-Original-To, Delivered-To and the Received trace header).
std::string without_delivery_headers(const std::string& message);

// The queue id that the server's Received header names ("... id 4F1C2A7259;").
std::string queue_id_of(const std::string& message);

// Text as a Maildir file holds it: every CR LF becomes LF.
std::string as_stored(std::string text);

}  // namespace plenwick::test

// The connection under the SMTP dialogue: bytes out, chunks in, each wait
// bounded. PlainChannel speaks over a TCP socket, TlsChannel through
// OpenSSL on top of one (STARTTLS hands the socket over). Tests and the
// fuzzer speak over a conversation held in memory (smtp_memory_channel.h,
// which the program does not link).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "mail/smtp.h"

namespace plenwick {

class SmtpChannel {
 public:
  virtual ~SmtpChannel() = default;

  // Sends every byte; `timeout` bounds each wait for the connection.
  // Throws ECSmtp (102, 414 with TLS, 402 on a timeout).
  virtual void send(std::string_view bytes, std::chrono::milliseconds timeout) = 0;

  // Receives what has arrived, at least one byte; `timeout` bounds each
  // wait. Throws ECSmtp (400 when the server has closed, 103 / 414, 402,
  // 408 for a chunk longer than max_chunk).
  virtual std::string receive(std::chrono::milliseconds timeout) = 0;

  // True when the server has said something, or closed, without being
  // asked: a kept connection that the server has ended.
  virtual bool has_unsolicited_input() = 0;

  // The server's address as text (dotted IPv4, or IPv6); throws 208.
  virtual std::string peer_address() const = 0;

  // After "220" to STARTTLS: the same connection as TLS, handshake done,
  // the certificate checked for `host`. This channel is left unusable.
  // Throws 414 (with OpenSSL's reason) or 402.
  virtual std::unique_ptr<SmtpChannel> start_tls(const std::string& host,
                                                 std::chrono::milliseconds handshake_timeout) = 0;

  static constexpr std::size_t max_chunk = CSmtp::max_reply_length;  // one reply's room
};

}  // namespace plenwick

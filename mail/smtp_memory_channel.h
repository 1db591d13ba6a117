// A channel whose server is a conversation held in memory: the dialogue of
// the SMTP client runs without sockets or threads. Each line the client
// sends is handed to the conversation's `answer`, whose return value is
// what the client receives next; text queued with `say` arrives before
// anything else. Nothing ever waits: a receive with nothing queued fails at
// once as on a closed connection (400).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/smtp_channel.h"

namespace plenwick {

struct MemoryConversation {
  // Called with every complete line the client sends (without CR LF) while
  // no DATA content is under way; returns the server's reply ("" for none).
  std::function<std::string(const std::string& line)> answer;
  // What the server says unasked (the greeting, a 421) or has left to say;
  // each entry arrives as one chunk.
  std::deque<std::string> incoming;
  // True once the server has closed this connection: receive gives 400.
  bool closed = false;

  // Everything the client has sent, as it went out.
  std::string sent;
  // The lines the client has sent (without CR LF), DATA content excluded.
  std::vector<std::string> lines;
  // The message contents that arrived between DATA and the closing ".".
  std::vector<std::string> messages;
  bool tls = false;  // STARTTLS or TLS from the first byte was used

  void say(std::string text) { incoming.push_back(std::move(text)); }
};

class MemoryChannel final : public SmtpChannel {
 public:
  explicit MemoryChannel(std::shared_ptr<MemoryConversation> conversation)
      : conversation_(std::move(conversation)) {}

  void send(std::string_view bytes, std::chrono::milliseconds timeout) override;
  std::string receive(std::chrono::milliseconds timeout) override;
  bool has_unsolicited_input() override;
  std::string peer_address() const override { return "127.0.0.1"; }
  std::unique_ptr<SmtpChannel> start_tls(const std::string& host,
                                         std::chrono::milliseconds handshake_timeout) override;

 private:
  void take_line(const std::string& line);

  std::shared_ptr<MemoryConversation> conversation_;
  std::string partial_;     // bytes of a line not yet complete
  bool in_data_ = false;    // between "354" and the closing "."
};

}  // namespace plenwick

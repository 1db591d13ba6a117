// The command and reply layer of the SMTP client: it owns the channel, the
// step table with its timeouts and reply codes, the framing of replies and
// the trace. Every send and every reply read names its step.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mail/smtp.h"
#include "mail/smtp_channel.h"

namespace plenwick::smtp_detail {

// Trace (show or hide a line) comes with mail/smtp.h.

class SmtpCommands {
 public:
  // Lines that carry credentials, or replies computed from them, are traced
  // as `hidden_line`.
  static constexpr std::string_view hidden_line = "<credentials not shown>";

  SmtpStepTable steps = smtp_steps;
  // Receives each trace line, prefix included; empty: no trace.
  std::function<void(std::string_view)> trace_sink;

  bool is_open() const { return channel_ != nullptr; }
  void attach(std::unique_ptr<SmtpChannel> channel) { channel_ = std::move(channel); }
  void close() { channel_.reset(); }
  SmtpChannel& channel();

  // Replaces the channel by its TLS form (after "220" to STARTTLS).
  void start_tls(const std::string& host, std::chrono::milliseconds handshake_timeout);

  // Sends `text` with the step's send timeout; traces it (or hidden_line).
  void send(SmtpStepId step, std::string_view text, Trace trace = Trace::show);

  // Reads one whole reply with the step's receive timeout per wait, keeps it
  // as reply() and traces it; a code other than the step's expected one
  // throws the step's error code, with the reply's last line as detail
  // unless the reply is hidden. A reply longer than max_reply_length throws
  // 408.
  void read_reply(SmtpStepId step, Trace trace = Trace::show);

  const std::string& reply() const { return reply_; }
  void clear_reply() { reply_.clear(); }

  // Writes `text` line by line as "smtp: <direction> <line>".
  void trace(std::string_view direction, std::string_view text) const;

  static constexpr std::size_t max_reply_length = CSmtp::max_reply_length;

 private:
  const SmtpStep& row(SmtpStepId step) const { return steps[static_cast<std::size_t>(step)]; }

  std::unique_ptr<SmtpChannel> channel_;
  std::string reply_;
};

// Writes one trace line to standard error.
void write_trace_line(std::string_view line);

}  // namespace plenwick::smtp_detail

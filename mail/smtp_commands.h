// The command and reply layer of the SMTP client: it owns the channel, the
// step table with its timeouts and reply codes, the framing of replies, what
// the server has offered in its last EHLO reply, and the trace. Every send
// and every reply read names its step.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mail/smtp.h"
#include "mail/smtp_channel.h"
#include "mail/smtp_reply.h"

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
  void attach(std::unique_ptr<SmtpChannel> channel);
  void close();
  SmtpChannel& channel();

  // Replaces the channel by its TLS form (after "220" to STARTTLS). What
  // the server offered before is forgotten: only the EHLO inside TLS counts.
  void start_tls(const std::string& host, std::chrono::milliseconds handshake_timeout);

  // Sends `text` with the step's send timeout; traces it (or hidden_line).
  void send(SmtpStepId step, std::string_view text, Trace trace = Trace::show);

  // Reads one whole reply with the step's receive timeout per wait, keeps it
  // as reply() and traces it; a code other than the step's expected one
  // throws the step's error code, with the reply's last line as detail
  // unless the reply is hidden. A reply longer than max_reply_length throws
  // 408.
  void read_reply(SmtpStepId step, Trace trace = Trace::show);

  // Reads one whole reply as read_reply() does, without comparing its code;
  // returns the code. For steps whose server may take more than one road.
  int read_any_reply(SmtpStepId step, Trace trace = Trace::show);

  // Throws the step's error code unless the last reply carries the step's
  // expected code (as read_reply() does after reading).
  void check_reply(SmtpStepId step, Trace trace = Trace::show) const;

  const std::string& reply() const { return reply_; }
  void clear_reply() {
    reply_.clear();
    reply_code_.reset();
  }

  // What the last EHLO reply offered: read_capabilities() takes it from
  // the last reply; empty on a new connection and after STARTTLS.
  void read_capabilities() { capabilities_ = Capabilities::from_ehlo_reply(reply_); }
  const Capabilities& capabilities() const { return capabilities_; }

  // Writes `text` line by line as "smtp: <direction> <line>".
  void trace(std::string_view direction, std::string_view text) const;

  static constexpr std::size_t max_reply_length = CSmtp::max_reply_length;

 private:
  const SmtpStep& row(SmtpStepId step) const { return steps[static_cast<std::size_t>(step)]; }

  std::unique_ptr<SmtpChannel> channel_;
  std::string reply_;
  std::optional<int> reply_code_;  // of reply_, once it is complete
  Capabilities capabilities_;
};

// Writes one trace line to standard error.
void write_trace_line(std::string_view line);

}  // namespace plenwick::smtp_detail

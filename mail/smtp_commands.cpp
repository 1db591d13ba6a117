/*
 * Runs the dialogue over one owned channel, step by step. The step's row in the table gives the
 * timeouts, the expected reply code and the error to throw. A reply is gathered from chunks until
 * it is whole, then stored, traced and, in read_reply(), compared. Attaching, closing and
 * switching to TLS each forget the capabilities, so an EHLO has to follow before they are asked
 * for.
 */
#include "mail/smtp_commands.h"

#include <cstdio>

#include "mail/smtp_reply.h"

namespace plenwick::smtp_detail {

SmtpChannel& SmtpCommands::channel() {
  if (!channel_) throw ECSmtp(102, "no connection");
  return *channel_;
}

void SmtpCommands::attach(std::unique_ptr<SmtpChannel> channel) {
  channel_ = std::move(channel);
  capabilities_ = {};
}

void SmtpCommands::close() {
  channel_.reset();
  capabilities_ = {};
}

void SmtpCommands::start_tls(const std::string& host, std::chrono::milliseconds handshake_timeout) {
  capabilities_ = {};
  // Moved out first: if the handshake throws, the old channel is destroyed and is_open() is false.
  std::unique_ptr<SmtpChannel> plain = std::move(channel_);
  if (!plain) throw ECSmtp(414, "no connection");
  channel_ = plain->start_tls(host, handshake_timeout);
}

void SmtpCommands::send(SmtpStepId step, std::string_view text, Trace trace_mode) {
  if (text.empty()) return;
  channel().send(text, row(step).send_timeout);
  trace(">", trace_mode == Trace::show ? text : hidden_line);
}

void SmtpCommands::read_reply(SmtpStepId step, Trace trace_mode) {
  read_any_reply(step, trace_mode);
  check_reply(step, trace_mode);
}

int SmtpCommands::read_any_reply(SmtpStepId step, Trace trace_mode) {
  std::string reply;
  std::optional<int> code;
  while (!code) {
    // A chunk may end anywhere, say after "250-SI", so the pieces are joined until a code can be
    // read.
    reply += channel().receive(row(step).receive_timeout);
    if (reply.size() > max_reply_length)
      throw ECSmtp(408, "a reply longer than " + std::to_string(max_reply_length) + " bytes");
    code = complete_reply_code(reply);
  }
  // Stored only when whole; a read that fails leaves the previous reply in place.
  reply_ = std::move(reply);
  reply_code_ = code;
  trace("<", trace_mode == Trace::show ? std::string_view(reply_) : hidden_line);
  return *code;
}

void SmtpCommands::check_reply(SmtpStepId step, Trace trace_mode) const {
  if (reply_code_ == row(step).expected_reply) return;
  // The reply to a hidden step must not reach the error text either.
  if (trace_mode == Trace::hide) throw ECSmtp(row(step).error_code);
  throw ECSmtp(row(step).error_code, "the server answered: " + final_line(reply_));
}

void SmtpCommands::trace(std::string_view direction, std::string_view text) const {
  if (!trace_sink) return;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string entry = "smtp: ";
    entry += direction;
    entry += ' ';
    entry += line;
    trace_sink(entry);
    start = end + 1;
  }
}

void write_trace_line(std::string_view line) {
  // A string_view need not end in a null byte, so the length is passed along.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace plenwick::smtp_detail

// CSmtp: construction, settings, and the dialogue of one connection and one
// message (open_connection, send_mail, close_connection).
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "mail/smtp.h"
#include "mail/smtp_compose.h"
#include "mail/smtp_reply.h"
#include "mail/smtp_transport.h"

namespace plenwick {
namespace smtp_detail {
void write_trace_line(std::string_view line);
}

namespace {

// An address goes between the angle brackets of MAIL FROM / RCPT TO and of
// the headers as it stands, so nothing in it may close the brackets, add a
// parameter or end the line.
bool is_sendable_address(std::string_view address) {
  if (address.empty()) return false;
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

Recipient checked_recipient(std::string_view address, std::string_view name) {
  if (!is_sendable_address(address)) throw ECSmtp(209, "the address \"" + smtp_detail::printable(address) +
                                                          "\" holds a character that no address may hold");
  return Recipient{std::string(name), std::string(address)};
}

std::chrono::milliseconds capped(std::chrono::milliseconds value, std::chrono::milliseconds limit) {
  return value.count() == 0 ? value : std::min(value, limit);
}

}  // namespace

CSmtp::CSmtp() : clock([] { return std::time(nullptr); }), trace_sink(smtp_detail::write_trace_line) {
  char name[255] = {};
  if (::gethostname(name, sizeof name - 1) != 0) throw ECSmtp(107);
  local_host = name;
  SendBuf.reserve(10240);
  RecvBuf.reserve(10240);
}

CSmtp::~CSmtp() {
  try {
    if (connected) send_quit();
  } catch (const ECSmtp&) {
    // The connection is going away in any case.
  }
  drop_tls();
  close_socket();
  free_tls_context();
  OPENSSL_cleanse(password.data(), password.size());
}

void CSmtp::set_server(std::uint16_t port, const std::string& host, bool authenticate) {
  server_port = port;
  server_host = host;
  use_auth = authenticate;
}
void CSmtp::set_security(SecurityMode mode) { security = mode; }
void CSmtp::set_login(const std::string& text) { login = text; }
void CSmtp::set_password(const std::string& text) {
  OPENSSL_cleanse(password.data(), password.size());
  password = text;
}
void CSmtp::set_sender_address(const std::string& text) { sender_address = text; }
void CSmtp::set_sender_name(const std::string& text) { sender_name = text; }
void CSmtp::set_reply_to(const std::string& text) { reply_to = text; }
void CSmtp::set_subject(const std::string& text) { subject = text; }
void CSmtp::set_mailer(const std::string& text) { mailer = text; }
void CSmtp::set_charset(const std::string& text) { charset = text; }
void CSmtp::set_read_receipt(bool on) { read_receipt = on; }
void CSmtp::set_priority(int value) { priority = value; }
void CSmtp::set_html(bool on) { html = on; }

void CSmtp::add_recipient(const char* address, const char* name) {
  if (!address) throw ECSmtp(209);
  recipients.push_back(checked_recipient(address, name ? name : ""));
}
void CSmtp::add_recipient(const std::string& address, const std::string& name) {
  recipients.push_back(checked_recipient(address, name));
}
void CSmtp::add_cc_recipient(const std::string& address, const std::string& name) {
  cc_recipients.push_back(checked_recipient(address, name));
}
void CSmtp::add_bcc_recipient(const std::string& address, const std::string& name) {
  bcc_recipients.push_back(checked_recipient(address, name));
}
void CSmtp::add_body_line(const std::string& text) { body_lines.push_back(text); }
void CSmtp::add_attachment(const std::string& path) { attachments.push_back(path); }

void CSmtp::clear_recipients() {
  recipients.clear();
  cc_recipients.clear();
  bcc_recipients.clear();
}
void CSmtp::clear_body() { body_lines.clear(); }
void CSmtp::clear_attachments() { attachments.clear(); }

void CSmtp::set_step_timeouts(SmtpStepId step, std::chrono::milliseconds send,
                              std::chrono::milliseconds receive) {
  SmtpStep& row = steps[static_cast<std::size_t>(step)];
  row.send_timeout = send;
  row.receive_timeout = receive;
}
void CSmtp::set_connect_timeout(std::chrono::milliseconds timeout) { connect_timeout = timeout; }
void CSmtp::set_handshake_timeout(std::chrono::milliseconds timeout) { handshake_timeout = timeout; }
void CSmtp::limit_timeouts(std::chrono::milliseconds limit) {
  for (SmtpStep& row : steps) {
    row.send_timeout = capped(row.send_timeout, limit);
    row.receive_timeout = capped(row.receive_timeout, limit);
  }
  connect_timeout = std::min(connect_timeout, limit);
  handshake_timeout = std::min(handshake_timeout, limit);
}
void CSmtp::set_clock(std::function<std::time_t()> new_clock) { clock = std::move(new_clock); }

void CSmtp::send_ehlo() {
  send_text(SmtpStepId::ehlo, "EHLO " + local_host + "\r\n");
  read_reply(SmtpStepId::ehlo);
  server_8bitmime = smtp_detail::has_keyword(RecvBuf, "8BITMIME");
}

bool CSmtp::open_connection(std::uint16_t port, const std::string& host, SecurityMode mode,
                            bool authenticate) {
  RecvBuf.clear();
  try {
    connect_socket(port, host);
    if (mode != SecurityMode::keep) security = mode;
    if (security == SecurityMode::starttls || security == SecurityMode::implicit_tls) init_tls();
    if (security == SecurityMode::implicit_tls) tls_handshake();
    read_reply(SmtpStepId::greeting);
    send_ehlo();
    connected = true;
    if (security == SecurityMode::starttls) {
      start_tls();
      send_ehlo();
      connected = true;
    }
    if (authenticate && smtp_detail::has_keyword(RecvBuf, "AUTH")) log_in();
    return true;
  } catch (const ECSmtp&) {
    // A server that demands something first (530) gets no QUIT.
    if (RecvBuf.starts_with("530")) connected = false;
    close_connection();
    throw;
  }
}

void CSmtp::send_mail() {
  try {
    deliver();
  } catch (const ECSmtp& failure) {
    trace_failure(failure);
    throw;
  }
}

void CSmtp::trace_failure(const ECSmtp& failure) const {
  std::string line = "error " + std::to_string(failure.error_code()) + ": " + failure.error_text();
  if (!failure.detail().empty()) line += " (" + failure.detail() + ")";
  trace("!", line);
}

void CSmtp::send_mail_from() {
  std::string command = "MAIL FROM:<" + sender_address + ">";
  if (body_encoding() == BodyEncoding::eight_bit) command += " BODY=8BITMIME";
  send_text(SmtpStepId::mail_from, command + "\r\n");
  read_reply(SmtpStepId::mail_from);
}

// A connection kept from the last send may have been closed by the server
// since (idle timeout). Such a server has either closed the socket or said
// 421 and gone; either shows as something to read before we have asked, or
// as the answer to MAIL FROM. False when the connection turned out stale
// and nothing has been delivered.
bool CSmtp::mail_from_on_kept_connection() {
  const auto ready = smtp_detail::wait_for_socket(sock, true, false, std::chrono::milliseconds(0));
  if (ready.readable || (tls && SSL_pending(tls) > 0)) return false;
  RecvBuf.clear();
  try {
    send_mail_from();
    return true;
  } catch (const ECSmtp& failure) {
    if (RecvBuf.starts_with("421")) return false;
    switch (failure.error_code()) {
      case 102: case 103: case 400: case 414: return false;
      default: throw;
    }
  }
}

void CSmtp::deliver() {
  const bool kept = sock >= 0;
  if (!kept && !open_connection(server_port, server_host, security, use_auth)) throw ECSmtp(106);
  try {
    if (!is_sendable_address(sender_address)) throw ECSmtp(201);
    check_attachments();

    if (!kept) {
      send_mail_from();
    } else if (!mail_from_on_kept_connection()) {
      trace("!", "the kept connection is gone; connecting again");
      connected = false;  // nothing more is said to a server that has left
      close_connection();
      open_connection(server_port, server_host, security, use_auth);
      send_mail_from();
    }
    if (recipients.empty()) throw ECSmtp(203);

    for (const auto* list : {&recipients, &cc_recipients, &bcc_recipients}) {
      for (const Recipient& recipient : *list) {
        send_text(SmtpStepId::rcpt_to, "RCPT TO:<" + recipient.address + ">\r\n");
        read_reply(SmtpStepId::rcpt_to);
      }
    }

    send_text(SmtpStepId::data, "DATA\r\n");
    read_reply(SmtpStepId::data);

    // Inside the message data a QUIT would only become part of the message.
    in_data_phase = true;
    SendBuf.clear();
    compose_header(SendBuf);
    send_buffer(SmtpStepId::data_block);
    send_content();
    in_data_phase = false;

    send_text(SmtpStepId::data_end, "\r\n.\r\n");
    read_reply(SmtpStepId::data_end);
  } catch (const ECSmtp&) {
    if (in_data_phase) connected = false;
    in_data_phase = false;
    close_connection();
    throw;
  }
}

void CSmtp::send_quit() {
  send_text(SmtpStepId::quit, "QUIT\r\n");
  read_reply(SmtpStepId::quit);
  connected = false;
}

void CSmtp::close_connection() {
  std::optional<ECSmtp> quit_failure;
  if (connected) {
    try {
      send_quit();
    } catch (const ECSmtp& failure) {
      quit_failure = failure;
    }
  }
  drop_tls();
  close_socket();
  connected = false;
  server_8bitmime = false;
  if (quit_failure) throw *quit_failure;
}

}  // namespace plenwick

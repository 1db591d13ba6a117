// CSmtp: construction, settings, and the dialogue of one connection and one
// message (open_connection, send_mail, close_connection).
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "mail/printable_ascii.h"
#include "mail/smtp.h"
#include "mail/smtp_commands.h"
#include "mail/smtp_compose.h"
#include "mail/smtp_reply.h"
#include "mail/smtp_tls.h"
#include "mail/smtp_transport.h"

namespace plenwick {

namespace {

// An address goes between the angle brackets of MAIL FROM / RCPT TO and of
// the headers as it stands, so nothing in it may close the brackets, add a
// parameter or end the line.
bool is_sendable_address(std::string_view address) {
  // An empty address is refused too, so deliver() never sends an empty sender.
  if (address.empty()) return false;
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    // The cast keeps bytes from 0x80 up from turning negative where char is signed, so UTF-8
    // addresses pass. Space, tab, CR and LF fall under the first test, DEL under the second.
    if (byte <= 0x20 || byte == 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

// The add functions for To, Cc and Bcc come through here, so a refused address throws 209 before
// it reaches a list. The name is not checked: header_value() replaces its line breaks when the
// header is composed.
Recipient checked_recipient(std::string_view address, std::string_view name) {
  if (!is_sendable_address(address)) throw ECSmtp(209, "the address \"" + smtp_detail::printable(address) +
                                                          "\" holds a character that no address may hold");
  return Recipient{std::string(name), std::string(address)};
}

// The system's resolver, or `lookup` with its texts read as addresses.
smtp_detail::AddressLookup address_lookup(const CSmtp::HostLookup& lookup) {
  if (!lookup) return smtp_detail::resolve_server;
  // The lambda holds its own copy of `lookup`, since it runs after this function has returned.
  return [lookup](const std::string& host, std::uint16_t port) {
    std::vector<smtp_detail::ServerAddress> addresses;
    for (const std::string& text : lookup(host)) {
      std::optional<smtp_detail::ServerAddress> address = smtp_detail::literal_address(text, port);
      // One text that is no address fails the whole lookup, even when the others could have been
      // used.
      if (!address) throw ECSmtp(105, host + ": the lookup gave \"" + smtp_detail::printable(text) + "\", which is no address");
      addresses.push_back(std::move(*address));
    }
    return addresses;
  };
}

// Under a limit of 20 s, a wait of 300 s becomes 20 s, 5 s stays 5 s and 0 stays 0.
std::chrono::milliseconds capped(std::chrono::milliseconds value, std::chrono::milliseconds limit) {
  return value.count() == 0 ? value : std::min(value, limit);
}

}  // namespace

CSmtp::CSmtp()
    : commands(std::make_unique<smtp_detail::SmtpCommands>()), clock([] { return std::time(nullptr); }) {
  // The array is zeroed and gethostname() is told of one byte less, so the name ends in a null
  // byte even if the system cuts it short.
  char name[255] = {};
  if (::gethostname(name, sizeof name - 1) != 0) throw ECSmtp(107, smtp_detail::system_error_text(errno));
  local_host = name;
  SendBuf.reserve(10240);
  commands->trace_sink = smtp_detail::write_trace_line;
}

// A failed QUIT must not leave a destructor as an exception, hence the catch. Destruction may
// still wait as long as the QUIT step's timeouts allow.
CSmtp::~CSmtp() {
  try {
    if (connected) send_quit();
  } catch (const ECSmtp&) {
    // The connection is going away in any case.
  }
  commands->close();
  // A plain memset on strings about to die may be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(password.data(), password.size());
  OPENSSL_cleanse(access_token.data(), access_token.size());
}

// Only stored here: deliver() reads port, host and `use_auth` when it opens a connection, so a
// connection already open stays as it is.
void CSmtp::set_server(std::uint16_t port, const std::string& host, bool authenticate) {
  server_port = port;
  server_host = host;
  use_auth = authenticate;
}
void CSmtp::set_security(SecurityMode mode) { security = mode; }
void CSmtp::set_login(const std::string& text) { login = text; }
void CSmtp::set_password(const std::string& text) {
  // The old secret is wiped first, because the assignment may move to a new buffer and free the
  // old one with its bytes still in it.
  OPENSSL_cleanse(password.data(), password.size());
  password = text;
}
void CSmtp::set_access_token(const std::string& text) {
  OPENSSL_cleanse(access_token.data(), access_token.size());
  access_token = text;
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
  // A null address must be caught before a string_view is built from it, which would be undefined.
  // A null name counts as no name.
  if (!address) throw ECSmtp(209);
  recipients.push_back(checked_recipient(address, name ? name : ""));
}
void CSmtp::add_recipient(const std::string& address, const std::string& name) {
  recipients.push_back(checked_recipient(address, name));
}
void CSmtp::add_cc_recipient(const std::string& address, const std::string& name) {
  cc_recipients.push_back(checked_recipient(address, name));
}
// These recipients get their RCPT TO in deliver(), but compose_header() does not write them into
// the message.
void CSmtp::add_bcc_recipient(const std::string& address, const std::string& name) {
  bcc_recipients.push_back(checked_recipient(address, name));
}
void CSmtp::add_body_line(const std::string& text) { body_lines.push_back(text); }
// Only the path is kept. The file is opened during the send: once in check_attachments() and again
// in send_content().
void CSmtp::add_attachment(const std::string& path) { attachments.push_back(path); }

// Sending does not empty the lists, so without this call the next message goes to the same
// recipients as well.
void CSmtp::clear_recipients() {
  recipients.clear();
  cc_recipients.clear();
  bcc_recipients.clear();
}
void CSmtp::clear_body() { body_lines.clear(); }
void CSmtp::clear_attachments() { attachments.clear(); }

void CSmtp::set_step_timeouts(SmtpStepId step, std::chrono::milliseconds send,
                              std::chrono::milliseconds receive) {
  // The enum value is the row's index, so the order of SmtpStepId and that of the step table must
  // agree.
  SmtpStep& row = commands->steps[static_cast<std::size_t>(step)];
  row.send_timeout = send;
  row.receive_timeout = receive;
}
void CSmtp::set_connect_timeout(std::chrono::milliseconds timeout) { connect_timeout = timeout; }
void CSmtp::set_handshake_timeout(std::chrono::milliseconds timeout) { handshake_timeout = timeout; }
// Lowers the timeouts as they are now and raises none. A timeout set after this call is not held
// to the limit.
void CSmtp::limit_timeouts(std::chrono::milliseconds limit) {
  for (SmtpStep& row : commands->steps) {
    row.send_timeout = capped(row.send_timeout, limit);
    row.receive_timeout = capped(row.receive_timeout, limit);
  }
  connect_timeout = std::min(connect_timeout, limit);
  handshake_timeout = std::min(handshake_timeout, limit);
}
void CSmtp::set_clock(std::function<std::time_t()> new_clock) { clock = std::move(new_clock); }
void CSmtp::set_random_source(RandomSource source) { random_source = std::move(source); }
void CSmtp::set_trace_sink(std::function<void(std::string_view)> sink) { commands->trace_sink = std::move(sink); }
void CSmtp::set_connector(Connector new_connector) { connector = std::move(new_connector); }
void CSmtp::set_host_lookup(HostLookup lookup) { host_lookup = std::move(lookup); }
void CSmtp::set_connection_attempt_delay(std::chrono::milliseconds delay) { connection_attempt_delay = delay; }
void CSmtp::set_mechanism(const std::string& name) {
  mechanism.clear();
  // Only ASCII letters change, whatever the locale: "plain" becomes "PLAIN".
  for (const char c : name) mechanism += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}
// connect_channel() hands a pointer to this flag to the connecting socket and to the channel it
// builds. A connector set by the caller does not receive it.
void CSmtp::abandon() { abandon_flag->store(true); }

// Replaces whatever SendBuf held, so a block being collected there must be sent before this is
// called.
void CSmtp::send_text(SmtpStepId step, std::string_view text, Trace trace_mode) {
  SendBuf.assign(text);
  if (trace_mode == Trace::show) {
    send_buffer(step, trace_mode);
    return;
  }
  // A line with credentials does not stay behind in the buffer.
  struct Wipe {
    std::string& buffer;
    // Being a destructor, this runs as well when send_buffer() throws. The wipe comes before
    // clear(), which would set the size to 0 and leave the bytes in place.
    ~Wipe() {
      OPENSSL_cleanse(buffer.data(), buffer.size());
      buffer.clear();
    }
  } wipe{SendBuf};
  send_buffer(step, trace_mode);
}

void CSmtp::send_buffer(SmtpStepId step, Trace trace_mode) { commands->send(step, SendBuf, trace_mode); }
void CSmtp::read_reply(SmtpStepId step, Trace trace_mode) { commands->read_reply(step, trace_mode); }
int CSmtp::read_any_reply(SmtpStepId step, Trace trace_mode) { return commands->read_any_reply(step, trace_mode); }
const std::string& CSmtp::last_reply() const { return commands->reply(); }

std::unique_ptr<SmtpChannel> CSmtp::connect_channel(std::uint16_t port, const std::string& host,
                                                    bool implicit_tls) {
  // A connector takes over the whole setup, TLS included; the connect timeout, host lookup and
  // attempt delay are not used then.
  if (connector) return connector(port, host, implicit_tls);
  smtp_detail::Socket socket = smtp_detail::Socket::connect(port, host, connect_timeout, abandon_flag.get(),
                                                            address_lookup(host_lookup), connection_attempt_delay);
  if (implicit_tls)
    return std::make_unique<smtp_detail::TlsChannel>(std::move(socket), host, handshake_timeout, abandon_flag.get());
  return std::make_unique<smtp_detail::PlainChannel>(std::move(socket), abandon_flag.get());
}

void CSmtp::send_ehlo() {
  send_text(SmtpStepId::ehlo, "EHLO " + local_host + "\r\n");
  read_reply(SmtpStepId::ehlo);
  // Reached only after the expected reply code, since read_reply() throws otherwise; a refusal is
  // not read as a list of capabilities.
  commands->read_capabilities();
}

void CSmtp::start_tls() {
  // Stopping here keeps the login and the message from going out unencrypted when TLS was asked
  // for.
  if (!commands->capabilities().offers("STARTTLS"))
    throw ECSmtp(416, "the EHLO reply does not list STARTTLS");
  // A refusal of the command itself is thrown outside the try block, so `connected` stays true and
  // the server still gets its QUIT.
  send_text(SmtpStepId::starttls, "STARTTLS\r\n");
  read_reply(SmtpStepId::starttls);
  try {
    commands->start_tls(server_host, handshake_timeout);
  } catch (const ECSmtp&) {
    // Nothing more goes to a peer that has not proven who it is, not even
    // QUIT; the connection is simply closed.
    connected = false;
    throw;
  }
}

bool CSmtp::open_connection(std::uint16_t port, const std::string& host, SecurityMode mode,
                            bool authenticate) {
  // The test for 530 below must see a reply from this connection, not one left from an earlier
  // one.
  commands->clear_reply();
  try {
    // A mode other than `keep` is stored, so it also holds for connections opened later with
    // `keep`.
    if (mode != SecurityMode::keep) security = mode;
    commands->attach(connect_channel(port, host, security == SecurityMode::implicit_tls));
    read_reply(SmtpStepId::greeting);
    send_ehlo();
    // Set only once the first EHLO is accepted: when connecting, the greeting or that EHLO fails,
    // close_connection() closes without a QUIT.
    connected = true;
    if (security == SecurityMode::starttls) {
      start_tls();
      // The TLS switch has emptied the capabilities, so without a second EHLO no AUTH would be
      // found below and 8BITMIME would count as not offered.
      send_ehlo();
      connected = true;
    }
    if (authenticate && commands->capabilities().offers("AUTH")) log_in();
    return true;
  } catch (const ECSmtp&) {
    // A server that demands something first (530) gets no QUIT.
    if (last_reply().starts_with("530")) connected = false;
    close_connection();
    throw;
  }
}

void CSmtp::send_mail() {
  try {
    deliver();
  } catch (const ECSmtp& failure) {
    // The connection is already closed by now; this adds the error to the trace, and the same
    // exception goes on to the caller.
    trace_failure(failure);
    throw;
  }
}

void CSmtp::trace_failure(const ECSmtp& failure) const {
  std::string line = "error " + std::to_string(failure.error_code()) + ": " + failure.error_text();
  if (!failure.detail().empty()) line += " (" + failure.detail() + ")";
  // The direction "!" marks the client's own remarks, beside ">" for sent and "<" for received.
  // The trace then reads "smtp: ! error 404: ...".
  commands->trace("!", line);
}

void CSmtp::send_mail_from() {
  std::string command = "MAIL FROM:<" + sender_address + ">";
  // The encoding depends on the last EHLO reply, so the command is built anew for a new
  // connection, which may offer something else.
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
  if (commands->channel().has_unsolicited_input()) return false;
  // If the send fails before an answer arrives, a 421 from earlier would otherwise be taken for
  // the answer to this MAIL FROM.
  commands->clear_reply();
  try {
    send_mail_from();
    return true;
  } catch (const ECSmtp& failure) {
    if (last_reply().starts_with("421")) return false;
    switch (failure.error_code()) {
      // These codes mean that the connection broke: 102 on sending, 103 on receiving, 400 closed
      // by the server, 414 in TLS. A timeout (402) or a refusal is thrown on, without a second
      // attempt.
      case 102: case 103: case 400: case 414: return false;
      default: throw;
    }
  }
}

void CSmtp::deliver() {
  // Must be read before open_connection(), after which is_open() is true in either case.
  const bool kept = commands->is_open();
  // This stands outside the try block because open_connection() closes after its own failures.
  if (!kept && !open_connection(server_port, server_host, security, use_auth)) throw ECSmtp(106);
  try {
    if (!is_sendable_address(sender_address)) throw ECSmtp(201);
    // Reading the files before MAIL FROM finds a missing file or too large a total before the
    // server has begun a transaction.
    check_attachments();

    if (!kept) {
      send_mail_from();
    } else if (!mail_from_on_kept_connection()) {
      commands->trace("!", "the kept connection is gone; connecting again");
      connected = false;  // nothing more is said to a server that has left
      close_connection();
      // Only one new attempt is made: a failure here or in the MAIL FROM after it goes to the
      // caller.
      open_connection(server_port, server_host, security, use_auth);
      send_mail_from();
    }
    // Cc or Bcc recipients alone are not enough; at least one To recipient is needed.
    if (recipients.empty()) throw ECSmtp(203);

    // One refused recipient ends the whole send, since read_reply() throws and DATA is never
    // reached.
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
    // Cleared before the closing dot: if the server then refuses the message, the dialogue is back
    // at commands and a QUIT can follow.
    in_data_phase = false;

    // The first CRLF puts the dot on a line of its own whatever came before. As the content
    // already ends in CRLF, the message gains an empty line at its end.
    send_text(SmtpStepId::data_end, "\r\n.\r\n");
    read_reply(SmtpStepId::data_end);
  } catch (const ECSmtp&) {
    // With `connected` false, close_connection() drops the connection without the dot, so the
    // server does not see a finished message.
    if (in_data_phase) connected = false;
    in_data_phase = false;
    close_connection();
    throw;
  }
}

void CSmtp::send_quit() {
  send_text(SmtpStepId::quit, "QUIT\r\n");
  read_reply(SmtpStepId::quit);
  // Reached only after the expected answer. On a failure the flag stays true, and
  // close_connection() clears it.
  connected = false;
}

void CSmtp::close_connection() {
  // Kept until the channel is closed, then thrown: a caller who gets this exception still has a
  // closed connection. A second call finds nothing to do.
  std::optional<ECSmtp> quit_failure;
  if (connected) {
    try {
      send_quit();
    } catch (const ECSmtp& failure) {
      quit_failure = failure;
    }
  }
  commands->close();
  connected = false;
  if (quit_failure) throw *quit_failure;
}

}  // namespace plenwick

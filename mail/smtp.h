// CSmtp: the program's own SMTP client. One object holds one outgoing
// message (sender, recipients, subject, body lines, attachments) and one
// connection to a mail server. send_mail() connects on first use (greeting,
// EHLO, STARTTLS or implicit TLS, login), then runs MAIL FROM, RCPT TO, DATA,
// the message and the closing "."; the connection stays open for the next
// send_mail(). Every failure throws ECSmtp with a numeric code.
//
// Inside, in layers: a channel carries the bytes (smtp_channel.h: plain TCP
// over an RAII socket, TLS through OpenSSL, or memory for tests); the
// command layer (smtp_commands.h) owns the channel, the step table with its
// timeouts and reply codes, reply framing, what the server offered in its
// EHLO reply, and the trace; the SASL exchanges (smtp_login.cpp) and the
// message text (smtp_compose.cpp) sit on top.
//
// Login: with a password, SCRAM-SHA-256 when the server offers it, else
// LOGIN, PLAIN, CRAM-MD5, DIGEST-MD5 in that order; with an access token
// (providers that refuse passwords), OAUTHBEARER, else XOAUTH2. A server
// that refuses SCRAM-SHA-256 with 535 (it may keep the password in a form
// SCRAM cannot use), or a password that SASLprep refuses, leads on to the
// next mechanism offered; a wrong server signature ends the login. One
// mechanism can be pinned instead (set_mechanism).
//
// Connection: the server's name is looked up within the connect timeout;
// its addresses are tried with staggered attempts (RFC 8305), the first to
// connect wins. abandon() ends a lookup or an attempt within 100 ms.
//
// Trace: every command sent and every reply received goes to a trace channel
// (standard error, lines prefixed "smtp: "), except the lines that carry
// credentials or values computed from them (a password, a token, a SCRAM
// proof or server signature), which are traced as "<credentials not shown>";
// failures are traced with their cause ("smtp: !").
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plenwick {

class SmtpChannel;

namespace smtp_detail {
class SmtpCommands;
enum class Trace { show, hide };
}  // namespace smtp_detail

class ECSmtp : public std::exception {
 public:
  explicit ECSmtp(int code) noexcept : code_(code) {}
  // `detail` says what lay behind the failure: OpenSSL's verify result, the
  // system's error text, the resolver's message.
  ECSmtp(int code, std::string detail) : code_(code), detail_(std::move(detail)) {}
  int error_code() const noexcept { return code_; }
  // The English message for the code, "Undefined error id" for codes
  // without one (109, 403).
  std::string error_text() const;
  // The cause, empty when there is nothing to add to error_text().
  const std::string& detail() const noexcept { return detail_; }
  const char* what() const noexcept override;

 private:
  int code_;
  std::string detail_;
};

enum class SecurityMode : int { plain = 0, starttls = 1, implicit_tls = 2, keep = 3 };

struct Recipient {
  std::string name;
  std::string address;
};

// The steps of the dialogue; each send and each reply read names one.
enum class SmtpStepId : int {
  greeting,
  ehlo,
  auth_plain,
  auth_login,
  auth_cram_md5,
  auth_digest_md5,
  digest_response,
  login_user,
  login_password,
  mail_from,
  rcpt_to,
  data,
  data_block,
  data_end,
  quit,
  starttls,
  // Logins that came later: SCRAM-SHA-256's AUTH line with the client-first
  // message and its client-final message; OAUTHBEARER's and XOAUTH2's AUTH
  // lines with the token; "*", which gives up a login halfway.
  auth_scram_sha_256,
  scram_final,
  auth_oauthbearer,
  auth_xoauth2,
  auth_cancel,
};
inline constexpr std::size_t smtp_step_count = 21;

// A timeout bounds each single wait for the socket, not the whole step.
// Zero: nothing is sent (send) or no reply is read (receive) in this step.
struct SmtpStep {
  SmtpStepId step;
  std::chrono::milliseconds send_timeout;
  std::chrono::milliseconds receive_timeout;
  int expected_reply;  // 0: no reply is read
  int error_code;      // thrown when the reply code differs
};

using SmtpStepTable = std::array<SmtpStep, smtp_step_count>;

// The standard timeouts and reply codes, indexed by SmtpStepId.
extern const SmtpStepTable smtp_steps;

// The SASL mechanisms the client logs in with, in the order it prefers
// them: with a password, and with an access token.
inline constexpr std::array<std::string_view, 5> smtp_password_mechanisms{"SCRAM-SHA-256", "LOGIN", "PLAIN",
                                                                          "CRAM-MD5", "DIGEST-MD5"};
inline constexpr std::array<std::string_view, 2> smtp_token_mechanisms{"OAUTHBEARER", "XOAUTH2"};

// Bounds the name lookup and the connection attempts together.
inline constexpr std::chrono::milliseconds smtp_connect_timeout{180'000};
// How long a connection attempt has to itself before the next address is
// tried beside it (RFC 8305's Connection Attempt Delay).
inline constexpr std::chrono::milliseconds smtp_connection_attempt_delay{250};
inline constexpr std::chrono::milliseconds smtp_handshake_timeout{180'000};

class CSmtp {
 public:
  // Throws 107 (host name unreadable) or 408.
  CSmtp();
  virtual ~CSmtp();
  CSmtp(const CSmtp&) = delete;
  CSmtp& operator=(const CSmtp&) = delete;

  // Server and account.
  void set_server(std::uint16_t port, const std::string& host, bool use_auth = true);
  void set_security(SecurityMode mode);
  void set_login(const std::string& text);
  void set_password(const std::string& text);
  // An OAuth 2.0 access token for a provider that refuses passwords. While
  // one is set, the client logs in with it (OAUTHBEARER, else XOAUTH2) and
  // never with the password; empty: the password logins.
  void set_access_token(const std::string& text);
  // Logs in with this mechanism only (a name of smtp_password_mechanisms,
  // or of smtp_token_mechanisms with an access token; letter case ignored),
  // never falling back to another; the login fails with 417 when the server
  // does not offer it. Empty: the first offered, in the order above.
  void set_mechanism(const std::string& name);

  // Message.
  void set_sender_address(const std::string& text);
  void set_sender_name(const std::string& text);
  void set_reply_to(const std::string& text);
  void set_subject(const std::string& text);
  void set_mailer(const std::string& text);
  void set_charset(const std::string& text);
  void set_read_receipt(bool on);
  void set_priority(int priority);  // 2 high, 3 normal, 4 low
  void set_html(bool on);

  // A null or empty address, or one holding "<", ">", a space or a control
  // character, throws 209.
  void add_recipient(const char* address, const char* name = nullptr);
  void add_recipient(const std::string& address, const std::string& name = "");
  void add_cc_recipient(const std::string& address, const std::string& name = "");
  void add_bcc_recipient(const std::string& address, const std::string& name = "");
  void add_body_line(const std::string& text);
  void add_attachment(const std::string& path);

  // Empty the To, Cc and Bcc lists / the body lines / the attachment list,
  // so that the next message can be built from scratch on the same object
  // (and the same open connection).
  void clear_recipients();
  void clear_body();
  void clear_attachments();

  // Delivers the message. Throws ECSmtp; the connection is then closed.
  // A connection kept from an earlier send that the server has closed in
  // the meantime (or answers 421 before MAIL FROM) is replaced by a new one,
  // once and silently.
  void send_mail();

  // Makes every wait of this object end at once with 402, so a send running
  // on another thread returns soon (any thread; the object stays usable for
  // nothing but destruction afterwards).
  void abandon();
  bool abandoned() const { return *abandon_flag; }

  // Read access, mainly for the support form and tests.
  const std::string& local_host_name() const { return local_host; }
  const std::vector<Recipient>& recipient_list() const { return recipients; }
  const std::vector<std::string>& body_line_list() const { return body_lines; }
  bool is_connected() const { return connected; }

  // Test and tuning seams; the defaults are the standard values.
  void set_step_timeouts(SmtpStepId step, std::chrono::milliseconds send,
                         std::chrono::milliseconds receive);
  void set_connect_timeout(std::chrono::milliseconds timeout);
  void set_handshake_timeout(std::chrono::milliseconds timeout);
  // Caps every wait (steps, connect, TLS handshake) at `limit`.
  void limit_timeouts(std::chrono::milliseconds limit);
  // The clock of the Date header.
  void set_clock(std::function<std::time_t()> clock);
  // Fills `count` bytes for the login nonces (SCRAM-SHA-256, DIGEST-MD5);
  // false when it cannot. The default is OpenSSL's RAND_bytes.
  using RandomSource = std::function<bool(unsigned char* bytes, std::size_t count)>;
  void set_random_source(RandomSource source);
  // Receives each trace line, prefix included; the default writes it to
  // standard error. An empty function silences the trace.
  void set_trace_sink(std::function<void(std::string_view)> sink);
  // Opens the connection for open_connection (for TLS from the first byte
  // with the handshake done); the default connects a TCP socket. Tests put
  // in-memory channels here.
  using Connector = std::function<std::unique_ptr<SmtpChannel>(std::uint16_t port, const std::string& host,
                                                               bool implicit_tls)>;
  void set_connector(Connector new_connector);
  // Looks up the addresses of a host name for the default connector, as
  // numeric text ("192.0.2.1", "2001:db8::1"), in the order to try them;
  // throws ECSmtp 105 when there are none. The default asks the system's
  // resolver. It runs on a thread of its own, which a send that stops
  // waiting (timeout, abandon()) leaves behind to end by itself: it must
  // not refer to anything that may be gone by then.
  using HostLookup = std::function<std::vector<std::string>(const std::string& host)>;
  void set_host_lookup(HostLookup lookup);
  void set_connection_attempt_delay(std::chrono::milliseconds delay);

 protected:
  // Connection and dialogue (smtp_client.cpp).
  bool open_connection(std::uint16_t port, const std::string& host, SecurityMode mode,
                       bool authenticate);
  std::unique_ptr<SmtpChannel> connect_channel(std::uint16_t port, const std::string& host,
                                               bool implicit_tls);
  void close_connection();
  void send_quit();
  void send_ehlo();
  void start_tls();
  void deliver();
  void send_mail_from();
  bool mail_from_on_kept_connection();
  void trace_failure(const ECSmtp& failure) const;

  // The command layer (smtp_commands.cpp) with the text of this object.
  using Trace = smtp_detail::Trace;
  void send_buffer(SmtpStepId step, Trace trace = Trace::show);
  void send_text(SmtpStepId step, std::string_view text, Trace trace = Trace::show);
  void read_reply(SmtpStepId step, Trace trace = Trace::show);
  // A whole reply, its code not compared with the step's; returns the code.
  int read_any_reply(SmtpStepId step, Trace trace = Trace::show);
  const std::string& last_reply() const;

  // Login (smtp_login.cpp).
  void log_in();
  void log_in_with_scram_sha_256();
  void log_in_with_login();
  void log_in_with_plain();
  void log_in_with_cram_md5();
  void log_in_with_digest_md5();
  void log_in_with_oauthbearer();
  void log_in_with_xoauth2();
  void send_auth_with_response(SmtpStepId step, std::string_view name, const std::string& response);
  void finish_token_login(SmtpStepId step, std::string_view refusal_answer);
  void cancel_login();

  // Composition (smtp_compose.cpp).
  void compose_header(std::string& buffer) const;
  void send_content();
  void check_attachments() const;
  void send_attachment_lines(std::FILE* file, std::uint64_t size);
  // How the text goes out: 7bit for pure ASCII as ever; for text with bytes
  // above 0x7F 8bit when the server offers 8BITMIME, else quoted-printable.
  enum class BodyEncoding { seven_bit, eight_bit, quoted_printable };
  BodyEncoding body_encoding() const;
  std::string text_charset() const;

  std::string local_host;
  std::string sender_address;
  std::string sender_name;
  std::string subject;
  std::string charset = "US-ASCII";
  std::string mailer;
  std::string reply_to;
  bool read_receipt = false;
  std::string login;
  std::string password;
  std::string access_token;
  std::string mechanism;  // pinned; empty: the first offered
  std::string server_host;
  std::uint16_t server_port = 0;
  bool use_auth = true;
  int priority = 3;
  // SendBuf holds the command or block being sent; it grows as needed, so a
  // long header block or body entry never overruns it. The last complete
  // reply is the command layer's (last_reply()).
  std::string SendBuf;
  bool connected = false;
  bool in_data_phase = false;
  std::vector<Recipient> recipients;
  std::vector<Recipient> cc_recipients;
  std::vector<Recipient> bcc_recipients;
  std::vector<std::string> attachments;
  std::vector<std::string> body_lines;
  bool html = false;
  SecurityMode security = SecurityMode::plain;

  // The connection, its step table and the trace.
  std::unique_ptr<smtp_detail::SmtpCommands> commands;
  std::chrono::milliseconds connect_timeout = smtp_connect_timeout;
  std::chrono::milliseconds handshake_timeout = smtp_handshake_timeout;
  std::function<std::time_t()> clock;
  RandomSource random_source;
  Connector connector;
  HostLookup host_lookup;
  std::chrono::milliseconds connection_attempt_delay = smtp_connection_attempt_delay;
  // Shared with the waits; set by abandon() from any thread.
  std::shared_ptr<std::atomic<bool>> abandon_flag = std::make_shared<std::atomic<bool>>(false);

 public:
  static constexpr std::size_t max_reply_length = 10239;
};

// The class the support form uses; it adds nothing.
class email_agent : public CSmtp {
 public:
  email_agent() = default;
  ~email_agent() override = default;
};

}  // namespace plenwick

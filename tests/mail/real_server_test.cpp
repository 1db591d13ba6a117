// CSmtp against a real mail server: the private Postfix instance that
// scripts/mail-server runs for the test session (ctest fixture mail_server).
// Each port of that server offers one TLS mode and one set of SASL
// mechanisms, so every login exchange is proven over STARTTLS and over TLS
// from the first byte; delivered messages are read back from the Maildir.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mail/base64.h"
#include "mail/smtp.h"
#include "tests/mail/real_server_env.h"
#include "tests/mail/scripted_smtp_server.h"

namespace plenwick {
namespace {

using namespace std::chrono_literals;
using test::MailServer;

constexpr auto delivery_timeout = 20s;
constexpr auto log_timeout = 10s;
// Caps every single socket wait of the client, so a fault fails fast.
constexpr auto wait_limit = 20s;

// CSmtp with its header composition in reach, so the test compares the
// message that arrives with the one the client composed.
class ProbeSmtp : public CSmtp {
 public:
  using CSmtp::compose_header;
};

// The trace lines of one client ("smtp: > ..." sent, "smtp: < ..." received).
class TraceLog {
 public:
  void attach(CSmtp& smtp) {
    smtp.set_trace_sink([this](std::string_view line) {
      if (lines_.empty()) first_line_at_ = std::chrono::steady_clock::now();
      lines_.emplace_back(line);
    });
  }
  void clear() { lines_.clear(); }
  // When the first line came: the server's greeting, once connected.
  std::chrono::steady_clock::time_point first_line_at() const { return first_line_at_; }

  // Sent lines that begin with `command`.
  int sent(std::string_view command) const {
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& line) {
      return line.starts_with("smtp: > ") && std::string_view(line).substr(8).starts_with(command);
    }));
  }
  int sent_lines() const { return sent(""); }
  bool mentions(std::string_view text) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  std::string all() const {
    std::string text;
    for (const auto& line : lines_) text += line + "\n";
    return text;
  }

 private:
  std::vector<std::string> lines_;
  std::chrono::steady_clock::time_point first_line_at_{};
};

std::string error_of(const ECSmtp& failure) {
  return std::to_string(failure.error_code()) + " " + failure.error_text();
}

// Runs send_mail; on failure the error code, else 0.
int send_code(CSmtp& smtp) {
  try {
    smtp.send_mail();
    return 0;
  } catch (const ECSmtp& failure) {
    return failure.error_code();
  }
}

enum class Mode { starttls, tls };

const char* mode_name(Mode mode) { return mode == Mode::starttls ? "STARTTLS" : "TLS"; }
SecurityMode security_of(Mode mode) { return mode == Mode::starttls ? SecurityMode::starttls : SecurityMode::implicit_tls; }
// The server logs each port's sessions as plenwick/<service>/smtpd.
std::string log_name(const std::string& service) {
  std::string name = service;
  std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c == '_' ? '-' : std::tolower(c); });
  return "plenwick/" + name + "/smtpd[";
}

// Ports named by mode and suffix: "STARTTLS", "TLS_CRAM_MD5", "TLS_UNTRUSTED" ...
std::string service(Mode mode, std::string_view suffix) {
  return std::string(mode_name(mode)) + (suffix.empty() ? "" : "_") + std::string(suffix);
}

class RealServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = MailServer::load(load_error_); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(server_) << "test mail server unavailable: " << load_error_;
    // The client trusts the test authority only through OpenSSL's default
    // verify paths, that is SSL_CERT_FILE.
    const char* trusted = std::getenv("SSL_CERT_FILE");
    ASSERT_EQ(std::string(trusted ? trusted : ""), server_->get("CA_FILE"))
        << "SSL_CERT_FILE must name the test authority";
    log_start_ = server_->log_size();
  }

  const MailServer& server() const { return *server_; }

  // A client with the support form's kind of message for the test mailbox:
  // sender name with its final space, Reply-To, one To recipient, a subject
  // that names the test, and body entries that the transport must carry
  // unchanged (dot lines, an entry of two lines, an 8-bit byte).
  void prepare(ProbeSmtp& smtp, const std::string& service_name, Mode mode,
               const std::string& host = {}) {
    smtp.set_server(server().port(service_name), host.empty() ? server().host() : host);
    smtp.set_security(security_of(mode));
    smtp.set_login(server().login());
    smtp.set_password(server().password());
    smtp.set_sender_address(server().sender());
    smtp.set_sender_name("Plenwick support ");
    smtp.set_reply_to("asker@example.org");
    smtp.add_recipient(server().recipient());
    smtp.set_subject(new_subject(service_name));
    smtp.set_clock([now = std::time(nullptr)] { return now; });
    smtp.limit_timeouts(wait_limit);
    for (const char* line : {"How do I link two tasks?", ".a line that begins with a dot", ".",
                             "two lines\r\nin one entry", "caf\xe9 au lait"})
      smtp.add_body_line(line);
    trace_.attach(smtp);
  }

  std::string new_subject(const std::string& what) {
    static int counter = 0;
    subject_ = "real server " + what + " " + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    return subject_;
  }

  // What the server must store: the composed header block, each body entry
  // with its CR LF, and the empty line that the closing "\r\n.\r\n" adds.
  static std::string composed_message(const ProbeSmtp& smtp, const std::vector<std::string>& body) {
    std::string text;
    smtp.compose_header(text);
    for (const auto& entry : body) text += entry + "\r\n";
    return test::as_stored(text + "\r\n");
  }

  // The delivered copy of the last prepared message, compared with what was
  // composed; also checks that the server saw a TLS session with login by
  // `mechanism`.
  void expect_delivered(const ProbeSmtp& smtp, const std::string& mechanism) {
    const auto message = server().wait_for_message("Subject: " + subject_ + "\n", delivery_timeout);
    ASSERT_TRUE(message) << "message \"" << subject_ << "\" not delivered; server log:\n"
                         << server().log_since(log_start_);
    EXPECT_EQ(test::without_delivery_headers(*message), composed_message(smtp, smtp.body_line_list()));
    // ESMTPSA: ESMTP over TLS with a login.
    EXPECT_NE(message->find(" with ESMTPSA id "), std::string::npos) << *message;
    const std::string queue_id = test::queue_id_of(*message);
    ASSERT_FALSE(queue_id.empty()) << *message;
    const auto log = server().wait_for_log(log_start_, queue_id + ": client=", log_timeout);
    ASSERT_TRUE(log) << "no log line for " << queue_id;
    EXPECT_NE(log->find("sasl_method=" + mechanism + ","), std::string::npos)
        << "login of " << queue_id << " was not " << mechanism << ":\n" << *log;
  }

  void expect_no_credentials_in_trace() const {
    const std::string& login = server().login();
    const std::string& password = server().password();
    EXPECT_FALSE(trace_.mentions(password)) << trace_.all();
    EXPECT_FALSE(trace_.mentions(to_base64(password))) << trace_.all();
    EXPECT_FALSE(trace_.mentions(to_base64(std::string(1, '\0') + login + '\0' + password))) << trace_.all();
    EXPECT_EQ(trace_.sent("AUTH PLAIN "), 0) << "the PLAIN token line was traced:\n" << trace_.all();
    // The LOGIN user line and the CRAM-MD5 response begin with the login's
    // bytes, the DIGEST-MD5 response with its fixed first field; base64 keeps
    // such a prefix when it is cut at a multiple of three bytes.
    const std::string login_start = login.substr(0, login.size() / 3 * 3);
    if (!login_start.empty()) {
      EXPECT_EQ(trace_.sent(to_base64(login_start)), 0) << trace_.all();
    }
    EXPECT_EQ(trace_.sent(to_base64(std::string_view("charset=utf-8,usernam"))), 0) << trace_.all();
    // SCRAM-SHA-256: the client-first message names the user, the
    // client-final one carries the proof.
    EXPECT_EQ(trace_.sent(to_base64(std::string_view("n,,n=" + login).substr(0, 6))), 0) << trace_.all();
    EXPECT_EQ(trace_.sent(to_base64(std::string_view("c=biws,r="))), 0) << trace_.all();
  }

  // The log lines of one port's sessions since the test began.
  std::vector<std::string> service_log(const std::string& service_name) const {
    const std::string marker = log_name(service_name);
    const std::string log = server().log_since(log_start_);
    std::vector<std::string> lines;
    for (std::size_t at = 0; (at = log.find(marker, at)) != std::string::npos;) {
      const auto end = log.find('\n', at);
      lines.push_back(log.substr(at, end - at));
      at = end;
    }
    return lines;
  }

  // The server's "disconnect from" line for the last session on a port,
  // waiting for the server to write it.
  std::string disconnect_line(const std::string& service_name) const {
    const auto deadline = std::chrono::steady_clock::now() + log_timeout;
    do {
      const auto lines = service_log(service_name);
      const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) {
        return line.find("]: disconnect from ") != std::string::npos;
      });
      if (last != lines.rend()) return *last;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
  }

  TraceLog trace_;
  std::string subject_;
  std::uintmax_t log_start_ = 0;

 private:
  static inline std::optional<MailServer> server_;
  static inline std::string load_error_;
};

// --- Each mechanism over both TLS modes -------------------------------------

struct LoginCase {
  Mode mode;
  const char* port_suffix;  // the port offering the mechanism ("": all four)
  const char* mechanism;    // what the client must choose there
};

std::string login_case_name(const ::testing::TestParamInfo<LoginCase>& info) {
  std::string name = std::string(mode_name(info.param.mode)) + "_" + info.param.mechanism;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

const LoginCase login_cases[] = {
    // All four offered: LOGIN comes first in the client's order of preference.
    {Mode::starttls, "", "LOGIN"},
    {Mode::tls, "", "LOGIN"},
    {Mode::starttls, "PLAIN", "PLAIN"},
    {Mode::tls, "PLAIN", "PLAIN"},
    {Mode::starttls, "CRAM_MD5", "CRAM-MD5"},
    {Mode::tls, "CRAM_MD5", "CRAM-MD5"},
    {Mode::starttls, "DIGEST_MD5", "DIGEST-MD5"},
    {Mode::tls, "DIGEST_MD5", "DIGEST-MD5"},
    // All four and SCRAM-SHA-256 offered: SCRAM-SHA-256 comes before all.
    {Mode::starttls, "SCRAM", "SCRAM-SHA-256"},
    {Mode::tls, "SCRAM", "SCRAM-SHA-256"},
};

// PLAIN and SCRAM-SHA-256 put the user's data on their AUTH line, which is
// therefore not traced.
bool auth_line_carries_credentials(const char* mechanism) {
  return mechanism == std::string("PLAIN") || mechanism == std::string("SCRAM-SHA-256");
}

void PrintTo(const LoginCase& c, std::ostream* out) { *out << mode_name(c.mode) << " " << c.mechanism; }

class RealServerLogin : public RealServer, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(RealServerLogin, LogsInAndDeliversTheMessageAsComposed) {
  const LoginCase& c = GetParam();
  const std::string port_name = service(c.mode, c.port_suffix);
  ProbeSmtp smtp;
  prepare(smtp, port_name, c.mode);

  ASSERT_NO_THROW({
    try {
      smtp.send_mail();
    } catch (const ECSmtp& failure) {
      ADD_FAILURE() << error_of(failure) << "\n" << trace_.all();
      throw;
    }
  });

  expect_delivered(smtp, c.mechanism);
  // STARTTLS: EHLO in plain text, STARTTLS, EHLO again inside TLS.
  EXPECT_EQ(trace_.sent("EHLO "), c.mode == Mode::starttls ? 2 : 1) << trace_.all();
  EXPECT_EQ(trace_.sent("STARTTLS"), c.mode == Mode::starttls ? 1 : 0) << trace_.all();
  if (auth_line_carries_credentials(c.mechanism)) {
    EXPECT_EQ(trace_.sent("AUTH"), 0) << "its AUTH line carries credentials:\n" << trace_.all();
  } else {
    EXPECT_EQ(trace_.sent(std::string("AUTH ") + c.mechanism), 1) << trace_.all();
  }
  expect_no_credentials_in_trace();
}

INSTANTIATE_TEST_SUITE_P(EachMechanism, RealServerLogin, ::testing::ValuesIn(login_cases), login_case_name);

// --- A wrong password -------------------------------------------------------

struct WrongPasswordCase {
  LoginCase login;
  int code;  // the error of the step at which the server refuses
};

const WrongPasswordCase wrong_password_cases[] = {
    // LOGIN and CRAM-MD5 are refused on their last line (login_password).
    {{Mode::starttls, "", "LOGIN"}, 406},
    {{Mode::tls, "", "LOGIN"}, 406},
    {{Mode::starttls, "CRAM_MD5", "CRAM-MD5"}, 406},
    {{Mode::tls, "CRAM_MD5", "CRAM-MD5"}, 406},
    // PLAIN is refused on its single AUTH PLAIN line, DIGEST-MD5 on its response.
    {{Mode::starttls, "PLAIN", "PLAIN"}, 302},
    {{Mode::tls, "PLAIN", "PLAIN"}, 302},
    {{Mode::starttls, "DIGEST_MD5", "DIGEST-MD5"}, 306},
    {{Mode::tls, "DIGEST_MD5", "DIGEST-MD5"}, 306},
    // SCRAM-SHA-256 is refused (535) when the server checks the client's
    // proof; the client goes on to LOGIN, which is refused on its last line.
    {{Mode::starttls, "SCRAM", "SCRAM-SHA-256"}, 406},
    {{Mode::tls, "SCRAM", "SCRAM-SHA-256"}, 406},
};

void PrintTo(const WrongPasswordCase& c, std::ostream* out) {
  PrintTo(c.login, out);
  *out << " -> " << c.code;
}

class RealServerWrongPassword : public RealServer, public ::testing::WithParamInterface<WrongPasswordCase> {};

// The refused login closes the connection; the next send_mail on the same
// object connects anew (for STARTTLS reading the new greeting in plain text)
// and, with the right password, delivers.
TEST_P(RealServerWrongPassword, IsRefusedAndTheNextSendConnectsAnew) {
  const WrongPasswordCase& c = GetParam();
  const std::string port_name = service(c.login.mode, c.login.port_suffix);
  ProbeSmtp smtp;
  prepare(smtp, port_name, c.login.mode);
  smtp.set_password(server().password() + "-wrong");

  EXPECT_EQ(send_code(smtp), c.code) << trace_.all();
  EXPECT_FALSE(smtp.is_connected());
  EXPECT_EQ(trace_.sent("MAIL FROM"), 0) << trace_.all();
  EXPECT_FALSE(trace_.mentions(server().password() + "-wrong")) << trace_.all();

  smtp.set_password(server().password());
  ASSERT_EQ(send_code(smtp), 0) << trace_.all();
  expect_delivered(smtp, c.login.mechanism);
}

std::string wrong_password_case_name(const ::testing::TestParamInfo<WrongPasswordCase>& info) {
  return login_case_name(::testing::TestParamInfo<LoginCase>(info.param.login, info.index));
}

INSTANTIATE_TEST_SUITE_P(EachMechanism, RealServerWrongPassword, ::testing::ValuesIn(wrong_password_cases),
                         wrong_password_case_name);

// --- Certificates the client must refuse ------------------------------------

struct CertificateCase {
  Mode mode;
  const char* port_suffix;  // UNTRUSTED: another authority; OTHER_NAME: names other.invalid
  const char* host;         // the address, or the name "localhost"
};

const CertificateCase certificate_cases[] = {
    {Mode::starttls, "UNTRUSTED", "127.0.0.1"}, {Mode::tls, "UNTRUSTED", "127.0.0.1"},
    {Mode::starttls, "UNTRUSTED", "localhost"}, {Mode::tls, "UNTRUSTED", "localhost"},
    {Mode::starttls, "OTHER_NAME", "127.0.0.1"}, {Mode::tls, "OTHER_NAME", "127.0.0.1"},
    {Mode::starttls, "OTHER_NAME", "localhost"}, {Mode::tls, "OTHER_NAME", "localhost"},
};

std::string certificate_case_name(const ::testing::TestParamInfo<CertificateCase>& info) {
  std::string host = info.param.host;
  std::replace(host.begin(), host.end(), '.', '_');
  return std::string(mode_name(info.param.mode)) + "_" + info.param.port_suffix + "_" + host;
}

void PrintTo(const CertificateCase& c, std::ostream* out) {
  *out << mode_name(c.mode) << " " << c.port_suffix << " " << c.host;
}

class RealServerCertificate : public RealServer, public ::testing::WithParamInterface<CertificateCase> {};

// 414 before EHLO (TLS from the first byte) or before the second EHLO
// (STARTTLS): nothing of the login or the message is ever sent.
TEST_P(RealServerCertificate, IsRefusedBeforeAnythingMoreIsSent) {
  const CertificateCase& c = GetParam();
  const std::string port_name = service(c.mode, c.port_suffix);
  ProbeSmtp smtp;
  prepare(smtp, port_name, c.mode, c.host);

  EXPECT_EQ(send_code(smtp), 414) << trace_.all();
  EXPECT_FALSE(smtp.is_connected());
  EXPECT_EQ(trace_.sent("EHLO "), c.mode == Mode::starttls ? 1 : 0) << trace_.all();
  EXPECT_EQ(trace_.sent("AUTH"), 0) << trace_.all();
  EXPECT_EQ(trace_.sent("MAIL FROM"), 0) << trace_.all();

  // The server's own account of the session agrees.
  const std::string line = disconnect_line(port_name);
  ASSERT_FALSE(line.empty()) << server().log_since(log_start_);
  if (c.mode == Mode::starttls) {
    EXPECT_NE(line.find(" ehlo=1 "), std::string::npos) << line;
  } else {
    EXPECT_NE(line.find(" commands=0"), std::string::npos) << line;
  }
  EXPECT_EQ(line.find("auth="), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(BadCertificates, RealServerCertificate, ::testing::ValuesIn(certificate_cases),
                         certificate_case_name);

// --- Connections that go on -------------------------------------------------

// After a refused STARTTLS attempt the next send_mail starts a new plain
// connection: it reads the new greeting in plain text and upgrades again.
TEST_F(RealServer, SendAfterARefusedStarttlsReadsTheNewGreetingInPlainText) {
  ProbeSmtp smtp;
  prepare(smtp, "STARTTLS_UNTRUSTED", Mode::starttls);
  ASSERT_EQ(send_code(smtp), 414) << trace_.all();

  trace_.clear();
  smtp.set_server(server().port("STARTTLS"), server().host());
  ASSERT_EQ(send_code(smtp), 0) << trace_.all();
  expect_delivered(smtp, "LOGIN");
  EXPECT_EQ(trace_.sent("EHLO "), 2) << trace_.all();
  EXPECT_EQ(trace_.sent("STARTTLS"), 1) << trace_.all();
}

void PrintTo(Mode mode, std::ostream* out) { *out << mode_name(mode); }

class RealServerSession : public RealServer, public ::testing::WithParamInterface<Mode> {};

// A second message on the same object goes over the open TLS session:
// MAIL FROM at once, without greeting, EHLO or login.
TEST_P(RealServerSession, SecondMessageUsesTheOpenConnection) {
  const std::string port_name = service(GetParam(), "");
  ProbeSmtp smtp;
  prepare(smtp, port_name, GetParam());
  ASSERT_EQ(send_code(smtp), 0) << trace_.all();
  expect_delivered(smtp, "LOGIN");

  trace_.clear();
  smtp.set_subject(new_subject(port_name + " again"));
  smtp.clear_body();
  smtp.add_body_line("A second question on the same connection.");
  ASSERT_EQ(send_code(smtp), 0) << trace_.all();
  expect_delivered(smtp, "LOGIN");
  ASSERT_GT(trace_.sent_lines(), 0);
  EXPECT_EQ(trace_.sent("MAIL FROM"), 1) << trace_.all();
  EXPECT_EQ(trace_.sent("EHLO") + trace_.sent("AUTH") + trace_.sent("STARTTLS"), 0) << trace_.all();

  const auto lines = service_log(port_name);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("]: connect from ") != std::string::npos; }),
            1)
      << server().log_since(log_start_);
}

INSTANTIATE_TEST_SUITE_P(BothModes, RealServerSession, ::testing::Values(Mode::starttls, Mode::tls),
                         [](const ::testing::TestParamInfo<Mode>& param_info) { return mode_name(param_info.param); });

// A host name instead of the address: the certificate's DNS name is checked
// (and the name goes out as SNI).
TEST_F(RealServer, DeliversWhenTheServerIsGivenByName) {
  ProbeSmtp smtp;
  prepare(smtp, "TLS", Mode::tls, server().get("HOST_NAME"));
  ASSERT_EQ(send_code(smtp), 0) << trace_.all();
  expect_delivered(smtp, "LOGIN");
}

// The server on [::1] only, reached by its IPv6 address written both ways;
// the certificate must name that address.
TEST_F(RealServer, DeliversOverIpv6InBothModes) {
  const std::string address = server().get("IPV6_HOST");
  const struct {
    const char* service;
    Mode mode;
    std::string host;
  } cases[] = {{"STARTTLS_IPV6", Mode::starttls, address}, {"TLS_IPV6", Mode::tls, "[" + address + "]"}};
  for (const auto& c : cases) {
    ProbeSmtp smtp;
    prepare(smtp, c.service, c.mode, c.host);
    ASSERT_EQ(send_code(smtp), 0) << c.host << "\n" << trace_.all();
    expect_delivered(smtp, "LOGIN");
    trace_.clear();
  }
}

// A name whose first address drops every packet and whose second is the
// server's: the server's IPv4 listener behind a silent ::1, and its IPv6
// listener behind a silent 127.0.0.1. The second address is reached once
// the first has had its 250 ms, well within a second.
TEST_F(RealServer, ASilentFirstAddressGivesWayToTheServersListenerOfTheOtherFamily) {
  const std::string v4 = server().host();
  const std::string v6 = server().get("IPV6_HOST");
  const struct {
    const char* service;
    int silent_family;
    std::vector<std::string> addresses;
  } cases[] = {{"STARTTLS", AF_INET6, {v6, v4}}, {"STARTTLS_IPV6", AF_INET, {v4, v6}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    trace_.clear();  // the QUIT of the last case's client
    // The server listens on one family at this port; the other one stalls.
    testing_smtp::StalledListener silent(c.silent_family, server().port(c.service));
    ProbeSmtp smtp;
    prepare(smtp, c.service, Mode::starttls, "localhost");
    smtp.set_host_lookup([addresses = c.addresses](const std::string&) { return addresses; });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(send_code(smtp), 0) << trace_.all();
    const auto reached = std::chrono::duration_cast<std::chrono::milliseconds>(trace_.first_line_at() - start);
    EXPECT_GE(reached, smtp_connection_attempt_delay);
    EXPECT_LT(reached, 1s);
    std::printf("[ measured ] %s behind a silent %s: the greeting came after %lld ms\n", c.service,
                c.silent_family == AF_INET6 ? "::1" : "127.0.0.1", static_cast<long long>(reached.count()));
    expect_delivered(smtp, "LOGIN");
  }
}

// --- Real use: long text, any password, idle servers, text outside ASCII ---

// Runs send_mail and fails the test with the error, its cause and the trace.
void expect_sent(CSmtp& smtp, const TraceLog& trace) {
  try {
    smtp.send_mail();
  } catch (const ECSmtp& failure) {
    ADD_FAILURE() << error_of(failure) << " (" << failure.detail() << ")\n" << trace.all();
  }
}

TEST_F(RealServer, LongQuestionWithLineBreaksArrivesWhole) {
  ProbeSmtp smtp;
  prepare(smtp, "STARTTLS", Mode::starttls);
  std::string question;
  for (int line = 0; question.size() < 5000; ++line)
    question += "Line " + std::to_string(line) + " of a long question about linking tasks. \r\n";
  question.resize(5000);
  smtp.clear_body();
  smtp.add_body_line(question);
  expect_sent(smtp, trace_);
  expect_delivered(smtp, "LOGIN");
  const auto message = server().wait_for_message("Subject: " + subject_ + "\n", delivery_timeout);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->ends_with(test::as_stored(question + "\r\n\r\n"))) << *message;
}

// The account "umlaut" has the password "pässwörd"; its UTF-8 bytes must
// reach the server unchanged in every mechanism.
class RealServerUtf8Password : public RealServer, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(RealServerUtf8Password, LogsIn) {
  const LoginCase& c = GetParam();
  ProbeSmtp smtp;
  prepare(smtp, service(c.mode, c.port_suffix), c.mode);
  smtp.set_login(server().get("UTF8_LOGIN"));
  smtp.set_password(server().get("UTF8_PASSWORD"));
  ASSERT_EQ(server().get("UTF8_PASSWORD"), "p\xc3\xa4ssw\xc3\xb6rd");
  expect_sent(smtp, trace_);
  expect_delivered(smtp, c.mechanism);
  EXPECT_FALSE(trace_.mentions(server().get("UTF8_PASSWORD"))) << trace_.all();
  if (c.mechanism == std::string("DIGEST-MD5")) {
    // The server's rspauth answer is computed from the password.
    EXPECT_FALSE(trace_.mentions(to_base64(std::string_view("rspauth=")).substr(0, 8))) << trace_.all();
    EXPECT_TRUE(trace_.mentions("smtp: < <credentials not shown>")) << trace_.all();
  }
  if (c.mechanism == std::string("SCRAM-SHA-256")) {
    // So is the server's signature (v=...) of SCRAM-SHA-256.
    // "dj0" begins the base64 text of every "v=...".
    EXPECT_FALSE(trace_.mentions("smtp: < 334 dj0")) << trace_.all();
    EXPECT_TRUE(trace_.mentions("smtp: < <credentials not shown>")) << trace_.all();
  }
}

const LoginCase utf8_password_cases[] = {
    {Mode::starttls, "", "LOGIN"},
    {Mode::tls, "PLAIN", "PLAIN"},
    {Mode::starttls, "CRAM_MD5", "CRAM-MD5"},
    {Mode::tls, "DIGEST_MD5", "DIGEST-MD5"},
    // SASLprep leaves "pässwörd" (NFC) as it is.
    {Mode::starttls, "SCRAM", "SCRAM-SHA-256"},
    {Mode::tls, "SCRAM", "SCRAM-SHA-256"},
};

INSTANTIATE_TEST_SUITE_P(EachMechanism, RealServerUtf8Password, ::testing::ValuesIn(utf8_password_cases),
                         login_case_name);

// The server ends the kept connection after its idle timeout (421, then it
// closes); the next message goes out over a new connection without a word.
TEST_P(RealServerSession, SecondMessageAfterTheServersIdleTimeoutIsDelivered) {
  const std::string port_name = service(GetParam(), "IDLE");
  ProbeSmtp smtp;
  prepare(smtp, port_name, GetParam());
  expect_sent(smtp, trace_);
  expect_delivered(smtp, "LOGIN");

  const int idle_seconds = std::stoi(server().get("IDLE_SECONDS"));
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds) + 1500ms);
  trace_.clear();
  smtp.set_subject(new_subject(port_name + " after idling"));
  expect_sent(smtp, trace_);
  expect_delivered(smtp, "LOGIN");
  EXPECT_FALSE(trace_.mentions("error")) << trace_.all();
  EXPECT_EQ(trace_.sent("EHLO "), GetParam() == Mode::starttls ? 2 : 1) << trace_.all();
}

// Runs Python's email parser over a delivered message file and returns what
// it decodes: subject, display names and body, one per line.
std::string decoded_by_python(const std::string& message_text) {
  const std::string folder = ::testing::TempDir();
  const std::string message_path = folder + "/plenwick-decode-" + std::to_string(::getpid()) + ".eml";
  const std::string script_path = folder + "/plenwick-decode-" + std::to_string(::getpid()) + ".py";
  {
    std::FILE* file = std::fopen(message_path.c_str(), "wb");
    std::fwrite(message_text.data(), 1, message_text.size(), file);
    std::fclose(file);
    std::FILE* script = std::fopen(script_path.c_str(), "w");
    std::fputs(
        "import sys, email, email.policy\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "out = [str(m['subject']), m['from'].addresses[0].display_name, m['to'].addresses[0].display_name,\n"
        "       m.get_content()]\n"
        "sys.stdout.buffer.write('\\n'.join(out).encode('utf-8'))\n",
        script);
    std::fclose(script);
  }
  std::string output;
  const std::string command = "/usr/bin/python3 '" + script_path + "' '" + message_path + "'";
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    ::pclose(pipe);
  }
  std::remove(message_path.c_str());
  std::remove(script_path.c_str());
  return output;
}

TEST_F(RealServer, TextOutsideAsciiDecodesExactlyWithPythonsEmailPackage) {
  ProbeSmtp smtp;
  prepare(smtp, "TLS", Mode::tls);
  const std::string subject = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac " + new_subject("utf-8");
  const std::string body =
      "\xd0\x97\xd0\xb4\xd1\x80\xd0\xb0\xd0\xb2\xd1\x81\xd1\x82\xd0\xb2\xd1\x83\xd0\xb9\xd1\x82\xd0\xb5!\r\n"
      "\xd0\x9a\xd0\xb0\xd0\xba \xd1\x81\xd0\xb2\xd1\x8f\xd0\xb7\xd0\xb0\xd1\x82\xd1\x8c "
      "\xd0\xb7\xd0\xb0\xd0\xb4\xd0\xb0\xd1\x87\xd0\xb8? = 100 \xe2\x82\xac";  // Здравствуйте! Как связать задачи?
  smtp.set_subject(subject);
  smtp.set_sender_name("Plenwick S\xc3\xbcpport");
  smtp.clear_recipients();
  smtp.add_recipient(server().recipient(), "\xd0\x9f\xd0\xbe\xd0\xb4\xd0\xb4\xd0\xb5\xd1\x80\xd0\xb6\xd0\xba\xd0\xb0");
  smtp.clear_body();
  smtp.add_body_line(body);
  expect_sent(smtp, trace_);
  std::optional<std::string> message;
  const std::string marker = to_base64(std::string_view(subject).substr(0, 45));
  message = server().wait_for_message(marker, delivery_timeout);
  ASSERT_TRUE(message) << server().log_since(log_start_);
  const std::string expected = subject + "\nPlenwick S\xc3\xbcpport\n" +
                               "\xd0\x9f\xd0\xbe\xd0\xb4\xd0\xb4\xd0\xb5\xd1\x80\xd0\xb6\xd0\xba\xd0\xb0\n" +
                               test::as_stored(body + "\r\n\r\n");
  EXPECT_EQ(decoded_by_python(*message), expected) << *message;
}

}  // namespace
}  // namespace plenwick

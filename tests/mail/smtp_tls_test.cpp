// TLS of CSmtp against the scripted server with certificates of a test
// authority: implicit TLS, STARTTLS, and the certificate checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "smtp_test_support.h"
#include "test_certificates.h"

namespace plenwick {
namespace {

using namespace testing_smtp;

// Runs CSmtp over TLS against a scripted server whose certificates come from two test authorities,
// one that the process trusts and one that it does not. A test builds a script and a server
// context, sends from a client in an inner block, and leaves that block so that the client's
// destructor can still say QUIT. Only then does it call finish() on the server and look at the
// recorded lines, messages or failures. A start_tls() in the script marks where plain text ends:
// at its head for implicit TLS, after the "220 ready" reply for STARTTLS.
const std::string loopback_names = "IP:127.0.0.1,DNS:localhost";

// The authorities are made once for the suite and shared by its tests. Making `trusted` also
// points SSL_CERT_FILE at its certificate, where OpenSSL's default verify paths look, so it has to
// exist before a client checks a certificate. `stranger` is never written to a file.
class SmtpTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    trusted = new TrustedAuthority("Plenwick Test CA");
    stranger = new TestAuthority("Stranger CA");
  }
  static void TearDownTestSuite() {
    delete trusted;
    delete stranger;
  }

  static inline TrustedAuthority* trusted = nullptr;
  static inline TestAuthority* stranger = nullptr;
};

// The script ends at the handshake, so a caller appends what is said inside TLS. That begins with
// a second EHLO, not with a new greeting.
Script plain_until_starttls() {
  return {send("220 test.example ESMTP\r\n"), expect("EHLO "), send("250-test.example\r\n250 STARTTLS\r\n"),
          expect("STARTTLS"), send("220 ready\r\n"), start_tls()};
}

TEST_F(SmtpTls, ImplicitTlsCarriesTheWholeDialogue) {
  auto context = trusted->server_context(loopback_names);
  // The handshake stands ahead of the greeting, so even the 220 line travels encrypted.
  // Script{...} is spelled out because operator+ joins whole scripts, not single actions.
  ScriptedSmtpServer server(Script{start_tls()} + greeting_and_ehlo() + message_exchange() + quit_exchange(),
                            context.get());
  {
    TestClient client(server.port(), SecurityMode::implicit_tls);
    client.add_recipient("a@example.org");
    client.add_body_line("over TLS");
    EXPECT_EQ(client.send_mail_code(), 0);
    EXPECT_NE(client.trace_text().find("smtp: < 220 test.example ESMTP"), std::string::npos);
  }
  server.finish();
  // The streamed front() is evaluated only when the expectation fails, so it is not called on an
  // empty list.
  EXPECT_TRUE(server.failures().empty()) << server.failures().front();
  // ASSERT, not EXPECT, because the next line reads messages()[0].
  ASSERT_EQ(server.messages().size(), 1u);
  // The first CRLF ends the last header line, the second is the blank line, and the body follows.
  EXPECT_TRUE(server.messages()[0].ends_with("\r\n\r\nover TLS\r\n"));
  EXPECT_EQ(server.server_names(), std::vector<std::string>{""});  // no SNI for an address
}

TEST_F(SmtpTls, StartTlsUpgradesBeforeTheSecondEhloAndTheLogin) {
  auto context = trusted->server_context(loopback_names);
  // AUTH PLAIN is offered only in the reply inside TLS. A client that kept the capabilities of the
  // plain reply would find no login method, and one that logged in too early would miss the
  // expected order.
  ScriptedSmtpServer server(plain_until_starttls() +
                                Script{expect("EHLO "), send("250-test.example\r\n250 AUTH PLAIN\r\n"),
                                       expect("AUTH PLAIN "), send("235 ok\r\n")} +
                                message_exchange() + quit_exchange(),
                            context.get());
  {
    TestClient client(server.port(), SecurityMode::starttls, true);
    client.set_login("tim");
    client.set_password("secret");
    client.add_recipient("a@example.org");
    EXPECT_EQ(client.send_mail_code(), 0);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty()) << server.failures().front();
}

TEST_F(SmtpTls, HostNameIsCheckedAndSent) {
  auto context = trusted->server_context("DNS:localhost");
  ScriptedSmtpServer server(Script{start_tls()} + greeting_and_ehlo() + message_exchange() + quit_exchange(),
                            context.get());
  {
    TestClient client(server.port(), SecurityMode::implicit_tls);
    client.set_server(server.port(), "localhost", false);
    client.add_recipient("a@example.org");
    EXPECT_EQ(client.send_mail_code(), 0);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty());
  EXPECT_EQ(server.server_names(), std::vector<std::string>{"localhost"});
}

TEST_F(SmtpTls, CertificatesThatDoNotProveTheServerFailWith414BeforeEhlo) {
  struct Case { const char* what; const TestAuthority* authority; std::string names; SecurityMode mode; };
  const Case cases[] = {
      {"untrusted authority, implicit TLS", stranger, loopback_names, SecurityMode::implicit_tls},
      {"another host's certificate, implicit TLS", trusted, "DNS:mail.other.example", SecurityMode::implicit_tls},
      {"untrusted authority, STARTTLS", stranger, loopback_names, SecurityMode::starttls},
      {"another host's certificate, STARTTLS", trusted, "DNS:mail.other.example,IP:127.0.0.2", SecurityMode::starttls},
  };
  for (const Case& c : cases) {
    auto context = c.authority->server_context(c.names);
    // Nothing is scripted after the handshake, because the client has to give up there.
    const Script script = c.mode == SecurityMode::implicit_tls ? Script{start_tls()} : plain_until_starttls();
    ScriptedSmtpServer server(script, context.get());
    {
      TestClient client(server.port(), c.mode);
      client.add_recipient("a@example.org");
      EXPECT_EQ(client.send_mail_code(), 414) << c.what;
    }
    server.finish();
    // With STARTTLS one EHLO has already gone out in plain text to learn the offer; with implicit
    // TLS the handshake comes first, so there is none. A second EHLO would mean that the client
    // went on with a refused certificate.
    const std::size_t ehlo_count = c.mode == SecurityMode::implicit_tls ? 0 : 1;
    std::size_t seen = 0;
    // starts_with gives a bool, which adds 0 or 1.
    for (const std::string& line : server.lines()) seen += line.starts_with("EHLO");
    EXPECT_EQ(seen, ehlo_count) << c.what;
    EXPECT_FALSE(server.saw_line_starting("QUIT")) << c.what;
  }
}

// Code 414 alone does not tell one refusal from another, so the reason from the certificate check
// has to reach both the exception's detail and the trace. The expected reasons are OpenSSL's own
// wording.
TEST_F(SmtpTls, RefusedCertificatesSayWhyInTheDetailAndTheTrace) {
  struct Case { const char* what; std::string names; bool expired; std::string host; std::string detail; };
  const Case cases[] = {
      {"expired", loopback_names, true, "127.0.0.1", "certificate has expired"},
      {"wrong host name", "DNS:mail.other.example", false, "localhost", "hostname mismatch"},
      {"wrong address", "DNS:mail.other.example,IP:127.0.0.2", false, "127.0.0.1", "IP address mismatch"},
  };
  for (const Case& c : cases) {
    auto context = trusted->server_context(c.names, c.expired);
    ScriptedSmtpServer server(Script{start_tls()}, context.get());
    {
      TestClient client(server.port(), SecurityMode::implicit_tls);
      client.set_server(server.port(), c.host, false);
      client.add_recipient("a@example.org");
      EXPECT_EQ(client.send_mail_code(), 414) << c.what;
      EXPECT_EQ(ECSmtp(414).error_text(), "SSL problem");
      EXPECT_EQ(client.last_detail, "certificate not accepted: " + c.detail) << c.what;
      EXPECT_NE(client.trace_text().find("smtp: ! error 414: SSL problem (certificate not accepted: " + c.detail + ")"),
                std::string::npos)
          << client.trace_text();
    }
    server.finish();
  }
}

// Both refusals come before any handshake, so the connection is still usable in plain text and the
// client has to take its leave with QUIT. A missing offer gives 416, a 454 answer to the command
// gives 413.
TEST_F(SmtpTls, StartTlsRefusalsQuitInPlainText) {
  struct Case { const char* what; Script script; int code; };
  const Case cases[] = {
      {"not offered", greeting_and_ehlo("250-test\r\n250 AUTH LOGIN\r\n") + quit_exchange(), 416},
      {"answered 454",
       greeting_and_ehlo("250-test\r\n250 STARTTLS\r\n") + Script{expect("STARTTLS"), send("454 not now\r\n")} +
           quit_exchange(),
       413},
  };
  for (const Case& c : cases) {
    // No TLS context is passed, as neither script contains a handshake.
    ScriptedSmtpServer server(c.script);
    {
      TestClient client(server.port(), SecurityMode::starttls);
      client.add_recipient("a@example.org");
      EXPECT_EQ(client.send_mail_code(), c.code) << c.what;
    }
    server.finish();
    EXPECT_TRUE(server.failures().empty()) << c.what << ": " << server.failures().front();
    EXPECT_EQ(server.lines().back(), "QUIT") << c.what;
  }
}

// One client object sends twice. The first attempt ends with 413 and QUIT, then accept() takes a
// new connection, on which greeting and EHLO are in plain text again. State left over from the
// first attempt, such as a belief that TLS is already running, would break the second dialogue.
TEST_F(SmtpTls, SecondSendAfterAFailedStartTlsBeginsInPlainText) {
  auto context = trusted->server_context(loopback_names);
  ScriptedSmtpServer server(
      greeting_and_ehlo("250-test\r\n250 STARTTLS\r\n") + Script{expect("STARTTLS"), send("454 not now\r\n")} +
          quit_exchange() + Script{accept()} + plain_until_starttls() + Script{expect("EHLO "), send("250 ok\r\n")} +
          message_exchange() + quit_exchange(),
      context.get());
  {
    TestClient client(server.port(), SecurityMode::starttls);
    client.add_recipient("a@example.org");
    EXPECT_EQ(client.send_mail_code(), 413);
    EXPECT_EQ(client.send_mail_code(), 0);
  }
  server.finish();
  EXPECT_TRUE(server.failures().empty()) << server.failures().front();
  EXPECT_EQ(server.messages().size(), 1u);
}

TEST_F(SmtpTls, RepliesSplitOverRecordsAndOverlongReplies) {
  auto context = trusted->server_context(loopback_names);
  {
    // The pauses send the pieces apart, so the line "250-two" arrives as "250-tw" and "o" in
    // separate reads. The reader has to join them, and must not take "250-one" for the end of the
    // reply, since the hyphen announces more lines.
    ScriptedSmtpServer server(Script{start_tls(), send("220 hi\r\n"), expect("EHLO"), send("250-one\r\n"), pause(30),
                                     send("250-tw"), pause(30), send("o\r\n250 three\r\n")} +
                                  message_exchange() + quit_exchange(),
                              context.get());
    {
      TestClient client(server.port(), SecurityMode::implicit_tls);
      client.add_recipient("a@example.org");
      EXPECT_EQ(client.send_mail_code(), 0);
      EXPECT_NE(client.trace_text().find("smtp: < 250-two\nsmtp: < 250 three\n"), std::string::npos);
    }
    server.finish();
  }
  {
    // A line is 4 + 90 + 2 = 96 bytes, so the loop stops after 115 lines at 11040 bytes. The reply
    // is well formed and does end, so the 408 is due to its length alone.
    std::string huge;
    while (huge.size() < 11000) huge += "250-" + std::string(90, 'h') + "\r\n";
    ScriptedSmtpServer server(Script{start_tls(), send("220 hi\r\n"), expect("EHLO"), send(huge + "250 end\r\n")} +
                                  quit_exchange(),
                              context.get());
    {
      TestClient client(server.port(), SecurityMode::implicit_tls);
      client.add_recipient("a@example.org");
      EXPECT_EQ(client.send_mail_code(), 408);
    }
    server.finish();
  }
}

}  // namespace
}  // namespace plenwick

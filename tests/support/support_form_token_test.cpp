// A provider row that logs in with an access token: the form runs the
// settings' token_command (never the password command) and the client logs
// in with OAUTHBEARER over STARTTLS; a refused token and a failing token
// command are reported.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "mail/base64.h"
#include "tests/mail/scripted_smtp_server.h"
#include "tests/mail/test_certificates.h"
#include "tests/support/form_harness.h"

namespace plenwick::support_testing {
namespace {

using namespace testing_smtp;
using Script = std::vector<Action>;
namespace fs = std::filesystem;

// The left operand is taken by value, so the steps are appended to a copy and the scripts passed
// in stay unchanged. The tests use it to join a shared opening, their own steps and quit() in the
// order the server plays them.
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Holds no percent sign or backslash, so printf prints it unchanged even where it is the format
// string.
constexpr const char* token = "ya29.tok-123";

// Up to the AUTH line of a server that offers the token logins inside TLS.
Script to_token_login() {
  // AUTH is offered only in the second EHLO reply, after TLS has started, so a client that did not
  // greet again would not learn of it. Four mechanisms are offered, which makes the last step a
  // check of the client's choice. The script stops there and each test adds its own answer.
  return {send("220 test.example ESMTP\r\n"), expect("EHLO "), send("250-test.example\r\n250 STARTTLS\r\n"),
          expect("STARTTLS"), send("220 ready\r\n"), start_tls(), expect("EHLO "),
          send("250-test.example\r\n250 AUTH PLAIN LOGIN XOAUTH2 OAUTHBEARER\r\n"), expect("AUTH OAUTHBEARER ")};
}

Script quit() { return {expect("QUIT"), send("221 bye\r\n")}; }

class TokenRow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    authority = new TrustedAuthority("Plenwick Token Test CA");
  }
  static void TearDownTestSuite() {
    delete authority;
  }

  // The first row logs in with a token; asking for the password leaves a
  // marker file behind.
  std::string settings(int port, const std::string& token_command) const {
    // The password command still prints a password, so a wrong request for it would not fail by
    // itself; only the marker file gives it away. token_command is pasted in as given, so the
    // caller does the quoting.
    return "account_login = tester\n"
           "password_command = sh -c \"touch '" + password_asked().string() + "'; printf pw\"\n"
           "token_command = " + token_command + "\n"
           "reply_to_address = me@plenwick.test\n"
           "from_address = me@plenwick.test\n"
           "support_address = support@plenwick.test\n"
           "provider = plenwick.test 127.0.0.1 " + std::to_string(port) + " starttls token\n"
           "provider = b.example b.example 25 starttls\n"
           "provider = c.example c.example 587 starttls\n"
           "provider = d.example d.example 465 implicit_tls\n";
  }
  fs::path password_asked() const { return h.config_home() / "password-asked"; }

  FormHarness h;
  static inline TrustedAuthority* authority = nullptr;
};

TEST_F(TokenRow, LogsInWithTheTokenOfTheTokenCommand) {
  // The certificate is issued for the address used in the provider row. The server gets only a raw
  // pointer, so the context is declared first and destroyed last.
  const auto context = authority->server_context("IP:127.0.0.1");
  ScriptedSmtpServer server(to_token_login() +
                                Script{send("235 2.7.0 Accepted\r\n"), expect("MAIL FROM:<"), send("250 ok\r\n"),
                                       expect("RCPT TO:<"), send("250 ok\r\n"), expect("DATA"),
                                       send("354 go ahead\r\n"), data(), send("250 queued\r\n")} +
                                quit(),
                            context.get());
  // The command prints a newline after the token. The check below wants \x01\x01 right behind the
  // token, so it also proves that the newline is stripped.
  h.write_settings(settings(server.port(), std::string("printf '") + token + "\\n'"));
  {
    // The block destroys the form before server.finish(), so the client's side is over when the
    // script is checked.
    OpenForm f(h.services());
    EXPECT_EQ(f.send(), L"Your question has been received .Thank you ! ") << h.trace_text();
  }
  server.finish();
  for (const std::string& failure : server.failures()) ADD_FAILURE() << "server: " << failure;
  const auto& lines = server.lines();
  const auto auth = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.starts_with("AUTH OAUTHBEARER "); });
  ASSERT_NE(auth, lines.end());
  // "AUTH OAUTHBEARER " is 4 + 1 + 11 + 1 = 17 characters; the base64 response follows.
  const std::string response = from_base64(auth->substr(17));
  EXPECT_TRUE(response.starts_with("n,a=tester,\x01host=127.0.0.1\x01")) << response;
  // The literal is split because "\x01auth" would read the "a" as a third hex digit.
  EXPECT_NE(response.find(std::string("\x01" "auth=Bearer ") + token + "\x01\x01"), std::string::npos) << response;
  EXPECT_FALSE(fs::exists(password_asked())) << "a token row needs no password";
  EXPECT_EQ(h.trace_text().find(token), std::string::npos) << h.trace_text();
  // The AUTH line carries the token in base64, which the search for the plain token cannot find.
  EXPECT_EQ(h.trace_text().find(*auth), std::string::npos) << h.trace_text();
}

TEST_F(TokenRow, ARefusedTokenIsReportedWithTheServersStatus) {
  const auto context = authority->server_context("IP:127.0.0.1");
  // OAUTHBEARER reports a refusal as base64 JSON in a 334 challenge. The client has to answer with
  // a single \x01 byte, "AQ==" in base64, before the server sends its final 535.
  const std::string refusal = R"({"status":"invalid_token","scope":"https://mail.example/"})";
  ScriptedSmtpServer server(to_token_login() +
                                Script{send("334 " + to_base64(refusal) + "\r\n"), expect("AQ=="),
                                       send("535 5.7.8 Authentication failed\r\n")} +
                                quit(),
                            context.get());
  h.write_settings(settings(server.port(), std::string("printf ") + token));
  {
    OpenForm f(h.services());
    EXPECT_EQ(f.send(), L"Error: Bad login or password (the server refused the access token (status invalid_token); "
                        L"it answered: 535 5.7.8 Authentication failed)");
  }
  server.finish();
  for (const std::string& failure : server.failures()) ADD_FAILURE() << "server: " << failure;
  EXPECT_FALSE(server.saw_line_starting("MAIL"));
}

TEST_F(TokenRow, AFailingTokenCommandIsReportedAndNothingIsSent) {
  // No server runs here. The empty trace shows that the failed command ends the send before port 1
  // is tried.
  h.write_settings(settings(1, "sh -c \"echo 'refresh token expired' >&2; exit 2\""));
  OpenForm f(h.services());
  EXPECT_EQ(f.send(), L"The mail account's access token is not available: token command \"sh\" failed with "
                      L"exit status 2: refresh token expired");
  EXPECT_TRUE(h.trace().empty()) << h.trace_text();
  EXPECT_FALSE(fs::exists(password_asked()));
}

}  // namespace
}  // namespace plenwick::support_testing

// SMTP AUTH of CSmtp: the choice of mechanism, the exact exchanges, and a
// trace that never carries credentials.
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include "mail/base64.h"
#include "mail/md5.h"
#include "mail/smtp_login.h"
#include "smtp_test_support.h"

#include "tests/common/hex.h"

namespace plenwick {
namespace {

using namespace testing_smtp;

std::string openssl_hmac_md5_hex(const std::string& key, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &length);
  return plenwick::testing::lower_hex(digest, length);
}

std::string base64_of_line(const std::string& line) { return from_base64(line); }

// Runs a send whose server offers `ehlo_reply` and plays `login` for the
// login, then accepts one message. Returns the client's code.
struct LoginRun {
  int code = -1;
  std::vector<std::string> lines;
  std::string trace;
};

LoginRun run_login(const std::string& auth_line, const Script& login, const std::string& password = "secret",
                   bool authenticate = true, const Script& after = message_exchange() + quit_exchange()) {
  ScriptedSmtpServer server(greeting_and_ehlo("250-test\r\n" + auth_line + "\r\n250 8BITMIME\r\n") + login + after);
  LoginRun run;
  {
    TestClient client(server.port(), SecurityMode::plain, authenticate);
    client.set_login("tim");
    client.set_password(password);
    client.add_recipient("a@example.org");
    run.code = client.send_mail_code();
    run.trace = client.trace_text();
  }
  server.finish();
  run.lines = server.lines();
  EXPECT_TRUE(server.failures().empty()) << server.failures().front();
  return run;
}

TEST(SmtpLoginMath, CramMd5ExampleOfRfc2195) {
  EXPECT_EQ(smtp_detail::cram_md5_response("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
            "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(SmtpLoginMath, HmacKeysAroundSixtyFourBytes) {
  for (std::size_t length : {1u, 63u, 64u, 65u, 200u}) {
    const std::string key(length, 'k');
    EXPECT_EQ(smtp_detail::hmac_md5_hex(key, "challenge"), openssl_hmac_md5_hex(key, "challenge")) << length;
  }
}

TEST(SmtpLoginMath, PlainTokenBytes) {
  EXPECT_EQ(smtp_detail::plain_token("L", "P"), std::string("\0L\0P", 4));
}

TEST(SmtpLoginMath, DigestChallengeParsing) {
  struct Case { const char* what; std::string text; bool ok; std::string nonce, realm; };
  const Case cases[] = {
      {"realm and nonce", R"(realm="example.org",nonce="OA6MG9tEQGm2hh",qop="auth",algorithm=md5-sess)", true,
       "OA6MG9tEQGm2hh", "example.org"},
      {"no realm", R"(nonce="abc",qop="auth",charset=utf-8)", true, "abc", ""},
      {"no nonce", R"(realm="x",qop="auth")", false, "", ""},
      {"nonce without closing quote", R"(nonce="abc)", false, "", ""},
      {"realm without closing quote", R"(nonce="abc",realm="x)", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = smtp_detail::parse_digest_challenge(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.what;
    if (parsed) {
      EXPECT_EQ(parsed->nonce, c.nonce) << c.what;
      EXPECT_EQ(parsed->realm, c.realm) << c.what;
    }
  }
}

TEST(SmtpLoginMath, DigestResponseWithoutRealm) {
  const smtp_detail::DigestInputs inputs{"chris", "secret", {"OA6MG9tEQGm2hh", ""}, "4d2", "smtp/127.0.0.1"};
  const std::string a1 = [] {
    const auto raw = md5_raw("chris::secret");
    return std::string(raw.begin(), raw.end());
  }();
  const std::string ha1 = md5_hex(a1 + ":OA6MG9tEQGm2hh:4d2");
  const std::string ha2 = md5_hex("AUTHENTICATE:smtp/127.0.0.1");
  const std::string response = md5_hex(ha1 + ":OA6MG9tEQGm2hh:00000001:4d2:auth:" + ha2);
  EXPECT_EQ(smtp_detail::digest_md5_response(inputs),
            "charset=utf-8,username=\"chris\",nonce=\"OA6MG9tEQGm2hh\",nc=00000001,cnonce=\"4d2\","
            "digest-uri=\"smtp/127.0.0.1\",response=" + response + ",qop=auth");
}

TEST(SmtpLogin, LoginIsPreferredEvenWhenPlainComesFirst) {
  const LoginRun run = run_login("250-AUTH PLAIN LOGIN",
                                 {expect("AUTH LOGIN"), send("334 VXNlcm5hbWU6\r\n"), expect(""),
                                  send("334 UGFzc3dvcmQ6\r\n"), expect(""), send("235 ok\r\n")});
  EXPECT_EQ(run.code, 0);
  ASSERT_GE(run.lines.size(), 5u);
  EXPECT_EQ(run.lines[2], "AUTH LOGIN");
  EXPECT_EQ(base64_of_line(run.lines[3]), "tim");
  EXPECT_EQ(base64_of_line(run.lines[4]), "secret");
  EXPECT_EQ(run.lines[5], "MAIL FROM:<help@example.org>");
}

TEST(SmtpLogin, PlainSendsTheTokenOnTheCommandLine) {
  const LoginRun run = run_login("250-AUTH=PLAIN CRAM-MD5", {expect("AUTH PLAIN "), send("235 ok\r\n")});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.lines[2], "AUTH PLAIN " + to_base64(std::string("\0tim\0secret", 11)));
}

TEST(SmtpLogin, CramMd5AnswersTheRfc2195Challenge) {
  const LoginRun run =
      run_login("250-AUTH CRAM-MD5",
                {expect("AUTH CRAM-MD5"), send("334 " + to_base64("<1896.697170952@postoffice.reston.mci.net>") + "\r\n"),
                 expect(""), send("235 ok\r\n")},
                "tanstaaftanstaaf");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(base64_of_line(run.lines[3]), "tim b913a602c7eda7a495b4e6e7334d3890");
}

// The cnonce="..." value of a DIGEST-MD5 response text.
std::string cnonce_of(const std::string& response) {
  const std::size_t start = response.find("cnonce=\"");
  if (start == std::string::npos) return {};
  const std::size_t end = response.find('"', start + 8);
  return response.substr(start + 8, end - start - 8);
}

TEST(SmtpLogin, DigestMd5Exchange) {
  const std::string challenge = R"(realm="example.org",nonce="OA6MG9tEQGm2hh",qop="auth",charset=utf-8,algorithm=md5-sess)";
  const std::string rspauth = to_base64("rspauth=ea40f60335c427b5527b84dbabcdfffd");
  const Script login{expect("AUTH DIGEST-MD5"), send("334 " + to_base64(challenge) + "\r\n"), expect(""),
                     send("334 " + rspauth + "\r\n"), expect(""), send("235 ok\r\n")};
  const LoginRun run = run_login("250-AUTH DIGEST-MD5", login);
  EXPECT_EQ(run.code, 0);
  const std::string response = base64_of_line(run.lines[3]);
  // The client nonce is random, written as lowercase hex without leading
  // zeros; nothing in the trace (such as the Date header) gives it away.
  const std::string cnonce = cnonce_of(response);
  EXPECT_TRUE(!cnonce.empty() && cnonce.size() <= 16 && cnonce[0] != '0' &&
              cnonce.find_first_not_of("0123456789abcdef") == std::string::npos)
      << cnonce;
  const smtp_detail::DigestInputs inputs{"tim", "secret", {"OA6MG9tEQGm2hh", "example.org"}, cnonce,
                                         "smtp/127.0.0.1"};
  EXPECT_EQ(response, smtp_detail::digest_md5_response(inputs));
  EXPECT_NE(response.find(",realm=\"example.org\","), std::string::npos);
  EXPECT_EQ(run.lines[4], "");
  // The server's rspauth answer is computed from the password: not traced.
  EXPECT_EQ(run.trace.find(rspauth), std::string::npos) << run.trace;
  EXPECT_NE(run.trace.find("smtp: < <credentials not shown>"), std::string::npos) << run.trace;

  const LoginRun again = run_login("250-AUTH DIGEST-MD5", login);
  EXPECT_NE(cnonce_of(base64_of_line(again.lines[3])), cnonce) << "a fresh nonce for every login";
}

TEST(SmtpLogin, LoginFailures) {
  struct Case { const char* what; std::string auth_line; Script login; int code; };
  const Case cases[] = {
      {"no known mechanism", "250-AUTH XOAUTH2 GSSAPI", {}, 417},
      {"wrong password", "250-AUTH LOGIN",
       {expect("AUTH LOGIN"), send("334 x\r\n"), expect(""), send("334 x\r\n"), expect(""),
        send("535 5.7.8 authentication failed\r\n")},
       406},
      {"user name refused", "250-AUTH LOGIN", {expect("AUTH LOGIN"), send("334 x\r\n"), expect(""), send("500 no\r\n")},
       407},
      {"PLAIN refused", "250-AUTH PLAIN", {expect("AUTH PLAIN"), send("535 no\r\n")}, 302},
      {"CRAM-MD5 refused", "250-AUTH CRAM-MD5", {expect("AUTH CRAM-MD5"), send("504 no\r\n")}, 304},
      {"DIGEST-MD5 without nonce", "250-AUTH DIGEST-MD5",
       {expect("AUTH DIGEST-MD5"), send("334 " + to_base64(R"(realm="x",qop="auth")") + "\r\n")}, 207},
  };
  for (const Case& c : cases) {
    const LoginRun run = run_login(c.auth_line, c.login, "secret", true, quit_exchange());
    EXPECT_EQ(run.code, c.code) << c.what;
    // After the failure nothing but QUIT follows.
    EXPECT_EQ(run.lines.back(), "QUIT") << c.what;
    EXPECT_EQ(run.lines.size(), 2 + c.login.size() / 2 + 1) << c.what;
  }
}

TEST(SmtpLogin, EmptyCredentialsFailBeforeAnythingIsSent) {
  for (const auto& [login, password, code] :
       {std::tuple{"", "secret", 204}, std::tuple{"tim", "", 205}}) {
    ScriptedSmtpServer server(greeting_and_ehlo("250-x\r\n250 AUTH LOGIN\r\n") + quit_exchange());
    {
      TestClient client(server.port(), SecurityMode::plain, true);
      client.set_login(login);
      client.set_password(password);
      client.add_recipient("a@example.org");
      EXPECT_EQ(client.send_mail_code(), code);
    }
    server.finish();
    EXPECT_TRUE(server.failures().empty());
    EXPECT_FALSE(server.saw_line_starting("AUTH"));
  }
}

TEST(SmtpLogin, NoLoginWithoutAuthKeywordOrWhenSwitchedOff) {
  const LoginRun switched_off = run_login("250-AUTH LOGIN PLAIN", {}, "secret", false);
  EXPECT_EQ(switched_off.code, 0);
  const LoginRun not_offered = run_login("250-SIZE 100", {});
  EXPECT_EQ(not_offered.code, 0);
}

TEST(SmtpLogin, TraceNeverCarriesCredentials) {
  const std::string password = "Pa55-w0rd!";
  const std::string digest_challenge = R"(nonce="n1",qop="auth")";
  struct Case { std::string auth_line; Script login; };
  const Case cases[] = {
      {"250-AUTH LOGIN",
       {expect("AUTH LOGIN"), send("334 VXNlcm5hbWU6\r\n"), expect(""), send("334 UGFzc3dvcmQ6\r\n"), expect(""),
        send("235 ok\r\n")}},
      {"250-AUTH PLAIN", {expect("AUTH PLAIN"), send("235 ok\r\n")}},
      {"250-AUTH CRAM-MD5", {expect("AUTH CRAM-MD5"), send("334 PDE4OTY+\r\n"), expect(""), send("235 ok\r\n")}},
      {"250-AUTH DIGEST-MD5",
       {expect("AUTH DIGEST-MD5"), send("334 " + to_base64(digest_challenge) + "\r\n"), expect(""),
        send("334 cnNwYXV0aD0x\r\n"), expect(""), send("235 ok\r\n")}},
  };
  for (const Case& c : cases) {
    const LoginRun run = run_login(c.auth_line, c.login, password);
    ASSERT_EQ(run.code, 0) << c.auth_line;
    EXPECT_NE(run.trace.find("smtp: > <credentials not shown>"), std::string::npos) << run.trace;
    EXPECT_NE(run.trace.find("smtp: < 235 ok"), std::string::npos) << run.trace;
    for (std::size_t i = 3; i < run.lines.size() && !run.lines[i].starts_with("MAIL"); ++i)
      if (!run.lines[i].empty()) {
        EXPECT_EQ(run.trace.find(run.lines[i]), std::string::npos) << run.lines[i];
      }
    for (const std::string& secret : {password, to_base64(password), to_base64("tim"),
                                      to_base64(std::string("\0tim\0", 5) + password),
                                      std::string("cnNwYXV0aD0x")})
      EXPECT_EQ(run.trace.find(secret), std::string::npos) << c.auth_line << ": " << secret;
  }
}

}  // namespace
}  // namespace plenwick

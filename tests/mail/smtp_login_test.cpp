// SMTP AUTH of CSmtp: the choice of mechanism, the exact exchanges, and a
// trace that never carries credentials.
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <cstring>
#include <functional>

#include "mail/base64.h"
#include "mail/md5.h"
#include "mail/smtp_bearer.h"
#include "mail/smtp_cram_md5.h"
#include "mail/smtp_digest_md5.h"
#include "mail/smtp_login.h"
#include "mail/smtp_plain.h"
#include "mail/smtp_scram.h"
#include "smtp_test_support.h"

#include "tests/common/hex.h"

namespace plenwick {
namespace {

using namespace testing_smtp;

// Gives the reference value for the key-length test from OpenSSL's own HMAC, so
// smtp_detail::hmac_md5_hex is compared with an independent implementation. The result is
// lowercase hex, 32 characters for the 16 bytes of an MD5 digest.
std::string openssl_hmac_md5_hex(const std::string& key, const std::string& message) {
  // EVP_MAX_MD_SIZE is room for the longest digest OpenSSL has; HMAC writes the number of bytes it
  // really used to length, and only those are turned into hex.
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
  // Stays -1 until send_mail_code() has returned, so a run that never got that far cannot pass for
  // a success, which is 0.
  int code = -1;
  std::string detail;
  // What the server received, in order. Two entries come before the login, so the tests read the
  // AUTH command at index 2 and the client's further answers from index 3 on.
  std::vector<std::string> lines;
  std::string trace;
  // Kept because the OAUTHBEARER response names the port, and the expected text can only be built
  // from the port this run used.
  std::uint16_t port = 0;
};

using ClientSetup = std::function<void(TestClient&)>;

// The same with the client's login settings (password, token, random
// source) made by `setup` after the defaults.
LoginRun run_login_with(const std::string& auth_line, const Script& login, const ClientSetup& setup,
                        const Script& after = message_exchange() + quit_exchange(), bool authenticate = true) {
  // auth_line is put in the middle of a multi-line EHLO reply, so callers must start it with
  // "250-" and leave out the line end. The "250 " before 8BITMIME closes the reply. The login
  // steps and then the after steps are appended to the same script and must be met in that order.
  ScriptedSmtpServer server(greeting_and_ehlo("250-test\r\n" + auth_line + "\r\n250 8BITMIME\r\n") + login + after);
  LoginRun run;
  run.port = server.port();
  {
    // The client lives in a block of its own: it is destroyed at the closing brace, before
    // server.finish() is called and the lines are read.
    TestClient client(server.port(), SecurityMode::plain, authenticate);
    client.set_login("tim");
    client.set_password("secret");
    client.add_recipient("a@example.org");
    // Runs after the defaults and before the send, so a setup can replace the login or password
    // given above or add a token, a random source or a pinned mechanism.
    setup(client);
    run.code = client.send_mail_code();
    // Detail and trace are copied out here because the client is gone after the block.
    run.detail = client.last_detail;
    run.trace = client.trace_text();
  }
  server.finish();
  run.lines = server.lines();
  // The streamed operand is evaluated only when the expectation fails, that is when there is at
  // least one failure, so front() is not called on an empty list.
  EXPECT_TRUE(server.failures().empty()) << server.failures().front();
  return run;
}

// Short form for the tests that change nothing but the password of user "tim". The order of the
// last parameters differs from run_login_with: here authenticate comes before after.
LoginRun run_login(const std::string& auth_line, const Script& login, const std::string& password = "secret",
                   bool authenticate = true, const Script& after = message_exchange() + quit_exchange()) {
  // Capturing password by reference is enough, as run_login_with calls the setup before it
  // returns.
  return run_login_with(
      auth_line, login, [&](TestClient& client) { client.set_password(password); }, after, authenticate);
}

TEST(SmtpLoginMath, CramMd5ExampleOfRfc2195) {
  // The challenge is passed decoded and with its angle brackets, which are part of the text that
  // is hashed. The result is the user name, a space and the hex digest, not yet in base64.
  EXPECT_EQ(smtp_detail::cram_md5_response("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
            "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(SmtpLoginMath, HmacKeysAroundSixtyFourBytes) {
  // HMAC-MD5 works on blocks of 64 bytes. A key of up to 64 bytes is padded with zeros, a longer
  // one is first replaced by its 16-byte MD5. Lengths 63, 64 and 65 therefore sit on both sides of
  // the switch, and 200 spans several blocks.
  for (std::size_t length : {1u, 63u, 64u, 65u, 200u}) {
    const std::string key(length, 'k');
    EXPECT_EQ(smtp_detail::hmac_md5_hex(key, "challenge"), openssl_hmac_md5_hex(key, "challenge")) << length;
  }
}

TEST(SmtpLoginMath, PlainTokenBytes) {
  // The length 4 has to be given: built from the literal alone, the string would end at its first
  // NUL and be empty. The expected bytes are NUL, L, NUL, P, with nothing before the first NUL
  // because no authorization identity is sent.
  EXPECT_EQ(smtp_detail::plain_token("L", "P"), std::string("\0L\0P", 4));
}

TEST(SmtpLoginMath, DigestChallengeParsing) {
  struct Case { const char* what; std::string text; bool ok; std::string nonce, realm; };
  // The nonce is required and the realm is not: a challenge without a realm parses and yields an
  // empty one. A value whose closing quote is missing fails the whole parse, even when the nonce
  // before it was complete.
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
    // Stops the test at the first case whose outcome differs; the fields are then compared only
    // for the cases that are meant to parse.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.what;
    if (parsed) {
      EXPECT_EQ(parsed->nonce, c.nonce) << c.what;
      EXPECT_EQ(parsed->realm, c.realm) << c.what;
    }
  }
}

TEST(SmtpLoginMath, DigestResponseWithoutRealm) {
  // The inner braces hold the server's nonce and its empty realm; after them come the client nonce
  // and the digest URI.
  const smtp_detail::DigestInputs inputs{"chris", "secret", {"OA6MG9tEQGm2hh", ""}, "4d2", "smtp/127.0.0.1"};
  // With md5-sess the first hash enters the next one as its 16 raw bytes, not as hex. The empty
  // realm leaves two colons in a row in "chris::secret".
  const std::string a1 = [] {
    const auto raw = md5_raw("chris::secret");
    return std::string(raw.begin(), raw.end());
  }();
  // The session part of md5-sess: the raw hash is joined with both nonces and hashed again, this
  // time into hex.
  const std::string ha1 = md5_hex(a1 + ":OA6MG9tEQGm2hh:4d2");
  const std::string ha2 = md5_hex("AUTHENTICATE:smtp/127.0.0.1");
  // The order is fixed by the mechanism: HA1, server nonce, nonce count, client nonce, qop, HA2.
  // The count is 00000001 because each server nonce is used for one response here.
  const std::string response = md5_hex(ha1 + ":OA6MG9tEQGm2hh:00000001:4d2:auth:" + ha2);
  // With an empty realm the response leaves the realm field out altogether instead of sending
  // realm="".
  EXPECT_EQ(smtp_detail::digest_md5_response(inputs),
            "charset=utf-8,username=\"chris\",nonce=\"OA6MG9tEQGm2hh\",nc=00000001,cnonce=\"4d2\","
            "digest-uri=\"smtp/127.0.0.1\",response=" + response + ",qop=auth");
}

TEST(SmtpLogin, LoginIsPreferredEvenWhenPlainComesFirst) {
  // expect("") lets through the base64 lines as well as empty ones, so the script fixes only the
  // number and order of the steps; what was in the lines is checked afterwards from run.lines.
  const LoginRun run = run_login("250-AUTH PLAIN LOGIN",
                                 {expect("AUTH LOGIN"), send("334 VXNlcm5hbWU6\r\n"), expect(""),
                                  send("334 UGFzc3dvcmQ6\r\n"), expect(""), send("235 ok\r\n")});
  EXPECT_EQ(run.code, 0);
  ASSERT_GE(run.lines.size(), 5u);
  EXPECT_EQ(run.lines[2], "AUTH LOGIN");
  // LOGIN sends name and password as two separate base64 lines, one after each 334.
  EXPECT_EQ(base64_of_line(run.lines[3]), "tim");
  EXPECT_EQ(base64_of_line(run.lines[4]), "secret");
  EXPECT_EQ(run.lines[5], "MAIL FROM:<help@example.org>");
}

TEST(SmtpLogin, PlainSendsTheTokenOnTheCommandLine) {
  // Two things at once: the form "AUTH=" with an equals sign is understood as an offer, and PLAIN
  // is taken before CRAM-MD5. The token goes out with the command, so the server answers 235
  // without a 334 in between.
  const LoginRun run = run_login("250-AUTH=PLAIN CRAM-MD5", {expect("AUTH PLAIN "), send("235 ok\r\n")});
  EXPECT_EQ(run.code, 0);
  // The length 11 keeps the NULs in the string: 1 + 3 for "tim" + 1 + 6 for "secret".
  EXPECT_EQ(run.lines[2], "AUTH PLAIN " + to_base64(std::string("\0tim\0secret", 11)));
}

TEST(SmtpLogin, CramMd5AnswersTheRfc2195Challenge) {
  const LoginRun run =
      run_login("250-AUTH CRAM-MD5",
                {expect("AUTH CRAM-MD5"), send("334 " + to_base64("<1896.697170952@postoffice.reston.mci.net>") + "\r\n"),
                 expect(""), send("235 ok\r\n")},
                "tanstaaftanstaaf");
  EXPECT_EQ(run.code, 0);
  // Must be the same text as in the CramMd5ExampleOfRfc2195 test, which shows that the client
  // decodes the 334 before hashing and encodes its answer.
  EXPECT_EQ(base64_of_line(run.lines[3]), "tim b913a602c7eda7a495b4e6e7334d3890");
}

// The cnonce="..." value of a DIGEST-MD5 response text.
std::string cnonce_of(const std::string& response) {
  // The search text is 8 characters long, hence the + 8 to reach the value. Searching for cnonce
  // rather than nonce matters, since the server's nonce field comes earlier in the response.
  const std::size_t start = response.find("cnonce=\"");
  if (start == std::string::npos) return {};
  const std::size_t end = response.find('"', start + 8);
  // Without a closing quote end is npos, the count becomes very large and substr stops at the end
  // of the text, so the rest is returned.
  return response.substr(start + 8, end - start - 8);
}

TEST(SmtpLogin, DigestMd5Exchange) {
  const std::string challenge = R"(realm="example.org",nonce="OA6MG9tEQGm2hh",qop="auth",charset=utf-8,algorithm=md5-sess)";
  const std::string rspauth = to_base64("rspauth=ea40f60335c427b5527b84dbabcdfffd");
  // Three client lines: the command, the digest response, and an empty line that answers the
  // server's second 334 before the final 235.
  const Script login{expect("AUTH DIGEST-MD5"), send("334 " + to_base64(challenge) + "\r\n"), expect(""),
                     send("334 " + rspauth + "\r\n"), expect(""), send("235 ok\r\n")};
  const LoginRun run = run_login("250-AUTH DIGEST-MD5", login);
  EXPECT_EQ(run.code, 0);
  const std::string response = base64_of_line(run.lines[3]);
  // The client nonce is random, written as lowercase hex without leading
  // zeros; nothing in the trace (such as the Date header) gives it away.
  const std::string cnonce = cnonce_of(response);
  // At most 16 hex digits means the nonce fits in 64 bits. The empty check comes first so that
  // cnonce[0] is read only when there is a digit.
  EXPECT_TRUE(!cnonce.empty() && cnonce.size() <= 16 && cnonce[0] != '0' &&
              cnonce.find_first_not_of("0123456789abcdef") == std::string::npos)
      << cnonce;
  // The client nonce cannot be known in advance, so it is taken from the response itself and the
  // whole response is computed again from it. The digest URI is "smtp/" followed by the host the
  // client connected to.
  const smtp_detail::DigestInputs inputs{"tim", "secret", {"OA6MG9tEQGm2hh", "example.org"}, cnonce,
                                         "smtp/127.0.0.1"};
  EXPECT_EQ(response, smtp_detail::digest_md5_response(inputs));
  EXPECT_NE(response.find(",realm=\"example.org\","), std::string::npos);
  EXPECT_EQ(run.lines[4], "");
  // The server's rspauth answer is computed from the password: not traced.
  EXPECT_EQ(run.trace.find(rspauth), std::string::npos) << run.trace;
  // The line is not dropped from the trace: a placeholder takes its place, so a reader still sees
  // that the server answered.
  EXPECT_NE(run.trace.find("smtp: < <credentials not shown>"), std::string::npos) << run.trace;

  // The script is const and copied into each server, so the same login can be played a second time
  // with nothing but the client nonce changing.
  const LoginRun again = run_login("250-AUTH DIGEST-MD5", login);
  EXPECT_NE(cnonce_of(base64_of_line(again.lines[3])), cnonce) << "a fresh nonce for every login";
}

TEST(SmtpLogin, LoginFailures) {
  struct Case { const char* what; std::string auth_line; Script login; int code; };
  // The code tells at which step the login ended: 417 when no mechanism can be used, 407 for a
  // refused user name, 406 for a refused password, 302 and 304 for a refused PLAIN and CRAM-MD5,
  // and 207 for a DIGEST-MD5 challenge without a nonce. Callers that tell failures apart depend on
  // these values.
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
    // The script goes from the failed login straight to QUIT, so a client that tried to send the
    // message anyway would fall out of step with it.
    const LoginRun run = run_login(c.auth_line, c.login, "secret", true, quit_exchange());
    EXPECT_EQ(run.code, c.code) << c.what;
    // After the failure nothing but QUIT follows.
    EXPECT_EQ(run.lines.back(), "QUIT") << c.what;
    // Each expect and send pair stands for one client line, with two lines before the login and
    // QUIT after it. For the wrong password that is 2 + 6 / 2 + 1 = 6; for the case with an empty
    // script it is 2 + 0 + 1 = 3.
    EXPECT_EQ(run.lines.size(), 2 + c.login.size() / 2 + 1) << c.what;
  }
}

TEST(SmtpLogin, EmptyCredentialsFailBeforeAnythingIsSent) {
  for (const auto& [login, password, code] :
       {std::tuple{"", "secret", 204}, std::tuple{"tim", "", 205}}) {
    // The server does offer LOGIN, so it is the empty credential and not a missing mechanism that
    // ends the attempt. The script holds no AUTH step.
    ScriptedSmtpServer server(greeting_and_ehlo("250-x\r\n250 AUTH LOGIN\r\n") + quit_exchange());
    {
      TestClient client(server.port(), SecurityMode::plain, true);
      client.set_login(login);
      client.set_password(password);
      client.add_recipient("a@example.org");
      // An empty login name gives 204 and an empty password 205; the other of the two is filled in
      // each time, so the codes cannot be mixed up.
      EXPECT_EQ(client.send_mail_code(), code);
    }
    server.finish();
    EXPECT_TRUE(server.failures().empty());
    EXPECT_FALSE(server.saw_line_starting("AUTH"));
  }
}

TEST(SmtpLogin, NoLoginWithoutAuthKeywordOrWhenSwitchedOff) {
  // Credentials are set in both runs and the login script is empty: the message must be accepted
  // with no AUTH command at all, first because authentication is switched off, then because the
  // EHLO reply has no AUTH line.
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
    // The placeholder must be there too: a trace that merely lacked the secrets could also be one
    // in which nothing was recorded. The next check makes sure the harmless final reply is still
    // shown in full.
    EXPECT_NE(run.trace.find("smtp: > <credentials not shown>"), std::string::npos) << run.trace;
    EXPECT_NE(run.trace.find("smtp: < 235 ok"), std::string::npos) << run.trace;
    // Starts at 3 because lines[2] is the AUTH command, which for LOGIN, CRAM-MD5 and DIGEST-MD5
    // is a bare name and may be traced. The token that PLAIN puts on that line is covered by the
    // list of secrets below. Empty lines are skipped since an empty string is found in any trace.
    for (std::size_t i = 3; i < run.lines.size() && !run.lines[i].starts_with("MAIL"); ++i)
      if (!run.lines[i].empty()) {
        EXPECT_EQ(run.trace.find(run.lines[i]), std::string::npos) << run.lines[i];
      }
    // Covers the password as typed, the encoded forms of password and name that LOGIN sends, the
    // complete PLAIN token, and the text of the server's second 334 in the DIGEST-MD5 case.
    for (const std::string& secret : {password, to_base64(password), to_base64("tim"),
                                      to_base64(std::string("\0tim\0", 5) + password),
                                      std::string("cnNwYXV0aD0x")})
      EXPECT_EQ(run.trace.find(secret), std::string::npos) << c.auth_line << ": " << secret;
  }
}

// --- SCRAM-SHA-256 ----------------------------------------------------------

// The exchange of RFC 7677, section 3.
namespace rfc7677 {
const std::string user = "user";
const std::string password = "pencil";
// 20 base64 characters, so exactly 15 bytes with no padding. as_rfc7677_user relies on this when
// it decodes the nonce and hands the bytes to the client as its random source.
const std::string client_nonce = "rOprNGfwEbeRWgbNEkqO";
const std::string client_first = "n,,n=user,r=rOprNGfwEbeRWgbNEkqO";
// The nonce is the client's own with the server's part appended, followed by the salt in base64
// and the number of rounds.
const std::string server_first =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
// Repeats the full nonce of server_first, not just the client's part; p= is the proof computed
// from the password, salt, rounds and the messages exchanged so far.
const std::string client_final =
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
const std::string server_final = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";
}  // namespace rfc7677

// Random bytes that make the client's nonce the one of the RFC's example.
CSmtp::RandomSource repeating(const std::string& bytes) {
  // bytes is captured by value because the returned function outlives the argument, which is a
  // temporary in as_rfc7677_user.
  return [bytes](unsigned char* out, std::size_t count) {
    // Starts again from the first byte when more are asked for than there are: with 15 bytes,
    // out[15] is bytes[0] again. bytes must not be empty, as its size is the divisor.
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(bytes[i % bytes.size()]);
    // Reports success to the caller; the source never runs dry.
    return true;
  };
}

void as_rfc7677_user(TestClient& client) {
  client.set_login(rfc7677::user);
  client.set_password(rfc7677::password);
  // The nonce is decoded first because the client encodes its random bytes in base64: these bytes
  // come back as exactly the text of the example, which makes the recorded proof and signature
  // match.
  client.set_random_source(repeating(from_base64(rfc7677::client_nonce)));
}

TEST(SmtpScram, ExchangeOfRfc7677) {
  smtp_detail::ScramSha256 scram(rfc7677::user, rfc7677::client_nonce);
  EXPECT_EQ(scram.client_first(), rfc7677::client_first);
  // The order of calls follows the exchange. client_final works out the proof and what the
  // server's signature has to be; server_final_is_valid gets only the message, so it depends on
  // that earlier call on the same object.
  EXPECT_EQ(scram.client_final(rfc7677::server_first, rfc7677::password), rfc7677::client_final);
  std::string problem;
  EXPECT_TRUE(scram.server_final_is_valid(rfc7677::server_final, problem)) << problem;
}

TEST(SmtpScram, ServerFinalMessages) {
  struct Case { const char* what; std::string text; bool valid; const char* problem; };
  // Extensions after the signature are ignored. "G5=" differs from the right "G4=" only in the two
  // lowest bits of the last character (57 against 56), which carry no data in base64; it is
  // refused as no signature rather than taken as equal. The short text has 40 characters, which is
  // 30 bytes instead of the 32 of SHA-256.
  const Case cases[] = {
      {"the signature", rfc7677::server_final, true, ""},
      {"with an extension after it", rfc7677::server_final + ",x=1", true, ""},
      {"one bit off", "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G0=", false, "signature is wrong"},
      {"padding bits set", "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G5=", false, "carries no signature"},
      {"too short", "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl9", false, "signature"},
      {"an error", "e=invalid-proof", false, "the server refused the login: invalid-proof"},
      {"nothing", "", false, "carries no signature"},
      {"not base64", "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=!", false, "carries no signature"},
  };
  for (const Case& c : cases) {
    // A new object for every case, so no state from an earlier verdict carries over.
    smtp_detail::ScramSha256 scram(rfc7677::user, rfc7677::client_nonce);
    scram.client_final(rfc7677::server_first, rfc7677::password);
    std::string problem;
    EXPECT_EQ(scram.server_final_is_valid(c.text, problem), c.valid) << c.what;
    // problem is compared by substring. For the valid messages the expected text is empty, which
    // is found in any string, so there the check asks for nothing.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
}

TEST(SmtpScram, ServerFirstMessagesThatCannotBeUsed) {
  struct Case { const char* what; std::string text; const char* problem; };
  // Begins with the comma so that it can be appended to a nonce; the case with the changed order
  // removes it again with substr(1).
  const std::string salt = ",s=W22ZaJ0SNY7soEsUEjb6gQ==";
  const std::string nonce = "r=rOprNGfwEbeRWgbNEkqO%hvY";
  // The rules tested: r, s and i in this order with nothing mandatory before them; a nonce that
  // starts with the client's, adds at least one character and holds no space; a salt that is valid
  // base64 and not empty; and a count of plain digits from 1 to 1000000. The limit bounds how much
  // work a server can ask of the client.
  const Case cases[] = {
      {"an extension demanded", "m=ext," + nonce + salt + ",i=4096", "demands an extension"},
      {"no iteration count", nonce + salt, "not r=...,s=...,i=..."},
      {"attributes in another order", salt.substr(1) + "," + nonce + ",i=4096", "not r=...,s=...,i=..."},
      {"another client's nonce", "r=xOprNGfwEbeRWgbNEkqO%hvY" + salt + ",i=4096", "nonce does not continue"},
      {"nothing added to the nonce", "r=rOprNGfwEbeRWgbNEkqO" + salt + ",i=4096", "nonce does not continue"},
      {"a comma-free nonce with a space", "r=rOprNGfwEbeRWgbNEkqO x" + salt + ",i=4096", "nonce does not continue"},
      {"empty salt", nonce + ",s=,i=4096", "salt is not base64"},
      {"salt not base64", nonce + ",s=W22Z*J0S,i=4096", "salt is not base64"},
      {"zero rounds", nonce + salt + ",i=0", "iteration count"},
      {"too many rounds", nonce + salt + ",i=1000001", "iteration count"},
      {"rounds beyond 32 bits", nonce + salt + ",i=99999999999", "iteration count"},
      {"rounds with a sign", nonce + salt + ",i=+4096", "iteration count"},
  };
  for (const Case& c : cases) {
    std::string problem;
    // Every case is tried twice: the parser itself reports failure with an empty result and a
    // reason, while client_final, below, turns the same text into an exception.
    EXPECT_FALSE(smtp_detail::parse_scram_server_first(c.text, rfc7677::client_nonce, problem)) << c.what;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;

    smtp_detail::ScramSha256 scram(rfc7677::user, rfc7677::client_nonce);
    try {
      scram.client_final(c.text, rfc7677::password);
      // Reached only if client_final did not throw. An exception of another type than ECSmtp is
      // not caught here and fails the test as well.
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const ECSmtp& failure) {
      EXPECT_EQ(failure.error_code(), 418) << c.what;
    }
  }
  std::string problem;
  // The largest count still allowed, 1000000, followed by an attribute the parser does not know:
  // both are accepted.
  const auto first = smtp_detail::parse_scram_server_first(nonce + salt + ",i=1000000,x=later", rfc7677::client_nonce,
                                                           problem);
  ASSERT_TRUE(first) << problem;
  EXPECT_EQ(first->iterations, 1000000u);
  // The nonce comes back without its "r=" and with the server's part; the salt comes back as
  // decoded bytes, ready for the key derivation.
  EXPECT_EQ(first->nonce, "rOprNGfwEbeRWgbNEkqO%hvY");
  EXPECT_EQ(first->salt, from_base64("W22ZaJ0SNY7soEsUEjb6gQ=="));
}

TEST(SmtpScram, UserNamesAreEscapedForGs2) {
  // Comma separates the fields of the message and "=" introduces an escape, so both must be
  // replaced in the name. Done in one pass, "," becomes "=2C"; replacing commas first and equals
  // signs afterwards would turn it into "=3D2C".
  EXPECT_EQ(smtp_detail::gs2_name("a=b,c"), "a=3Db=2Cc");
  // The first "=" after n belongs to the field, the rest is the escaped name: "=" gives "=3D" and
  // "," gives "=2C".
  EXPECT_EQ(smtp_detail::ScramSha256("=,", "n0nce").client_first(), "n,,n==3D=2C,r=n0nce");
}

// The whole exchange of RFC 7677 against a server that lists SCRAM-SHA-256
// last: it is chosen over every other mechanism.
TEST(SmtpLogin, ScramSha256IsPreferredAndRunsTheExchangeOfRfc7677) {
  // The first message travels on the AUTH line, the proof answers the first 334, and an empty line
  // acknowledges the server's signature before 235 ends the login.
  const Script login{expect("AUTH SCRAM-SHA-256 "), send("334 " + to_base64(rfc7677::server_first) + "\r\n"),
                     expect(""), send("334 " + to_base64(rfc7677::server_final) + "\r\n"), expect(""),
                     send("235 2.7.0 Authentication successful\r\n")};
  const LoginRun run =
      run_login_with("250-AUTH LOGIN PLAIN CRAM-MD5 DIGEST-MD5 SCRAM-SHA-256", login, as_rfc7677_user);
  EXPECT_EQ(run.code, 0) << run.detail << "\n" << run.trace;
  ASSERT_GE(run.lines.size(), 6u);
  EXPECT_EQ(run.lines[2], "AUTH SCRAM-SHA-256 " + to_base64(rfc7677::client_first));
  // Equal to the RFC's text only because as_rfc7677_user fixes the random source; with another
  // nonce the proof would differ.
  EXPECT_EQ(from_base64(run.lines[3]), rfc7677::client_final);
  EXPECT_EQ(run.lines[4], "");
  EXPECT_EQ(run.lines[5], "MAIL FROM:<help@example.org>");
  // The user name, the proof and the server's signature stay out of the
  // trace; the server-first message (nonces, salt, count) may show.
  for (const std::string& secret : {run.lines[2], run.lines[3], to_base64(rfc7677::server_final),
                                    to_base64(rfc7677::client_first), rfc7677::password})
    EXPECT_EQ(run.trace.find(secret), std::string::npos) << secret << "\n" << run.trace;
  // The first 334 is expected in the trace word for word, while the second, which carries the
  // signature, must appear as the placeholder.
  EXPECT_NE(run.trace.find("smtp: < 334 " + to_base64(rfc7677::server_first)), std::string::npos) << run.trace;
  EXPECT_NE(run.trace.find("smtp: < <credentials not shown>"), std::string::npos) << run.trace;
}

TEST(SmtpLogin, ScramSha256Failures) {
  // 32 bytes is the length of a SHA-256 signature, so this one is well formed and is turned down
  // by the comparison, not by the decoding.
  const std::string other_signature = "v=" + to_base64(std::string(32, 'x'));
  const Script first{expect("AUTH SCRAM-SHA-256 "), send("334 " + to_base64(rfc7677::server_first) + "\r\n"),
                     expect("")};
  // When the client gives up in the middle of the exchange it sends "*", the SASL way to cancel,
  // and must read the server's 501 before it goes on to QUIT.
  const Script cancelled{expect("*"), send("501 5.7.0 Authentication aborted\r\n")};
  struct Case { const char* what; Script login; int code; const char* detail; bool cancels; };
  // A 235 in place of the signature is a failure for the client even though the server reports
  // success. No "*" is sent then, nor after a refused command, because in both cases the server
  // has already ended the exchange.
  const Case cases[] = {
      {"wrong server signature", first + Script{send("334 " + to_base64(other_signature) + "\r\n")} + cancelled, 406,
       "the server's SCRAM signature is wrong", true},
      {"server error in its last message", first + Script{send("334 " + to_base64("e=other-error") + "\r\n")} + cancelled,
       406, "the server refused the login: other-error", true},
      {"accepted without the server's signature", first + Script{send("235 2.7.0 ok\r\n")}, 406,
       "without proving that it knows the password", false},
      {"nonce of another exchange",
       Script{expect("AUTH SCRAM-SHA-256 "),
              send("334 " + to_base64("r=other%hvY,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096") + "\r\n")} +
           cancelled,
       418, "nonce does not continue", true},
      {"mechanism refused", {expect("AUTH SCRAM-SHA-256 "), send("504 5.5.4 mechanism not available\r\n")}, 311,
       "504 5.5.4", false},
  };
  for (const Case& c : cases) {
    // PLAIN is offered in each case and is not tried. That holds for the 504 too: unlike the 535
    // in the fallback test further down, it ends the login with 311.
    const LoginRun run = run_login_with("250-AUTH SCRAM-SHA-256 PLAIN", c.login, as_rfc7677_user, quit_exchange());
    EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.trace;
    EXPECT_NE(run.detail.find(c.detail), std::string::npos) << c.what << ": " << run.detail;
    // Nothing but "*" (when the client gives up halfway) and QUIT follows.
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "*"), c.cancels ? 1 : 0) << c.what;
    EXPECT_EQ(run.lines.back(), "QUIT") << c.what;
    EXPECT_EQ(run.trace.find(to_base64(other_signature)), std::string::npos) << c.what;
  }
}

TEST(SmtpLogin, ScramSha256RefusesWhatSaslprepCannotPrepareBeforeAnythingIsSent) {
  struct Case { const char* what; std::string login, password; const char* detail; };
  // "\a" is the control character 0x07. In the second case the byte E4 opens a three-byte UTF-8
  // sequence but is followed by "s", which cannot continue one. The third case shows that the
  // login name is checked as well as the password.
  const Case cases[] = {
      {"control character in the password", "tim", "pen\acil", "the password holds a control character"},
      {"Latin-1 password", "tim", "p\xE4ss", "the password is not valid UTF-8"},
      {"private-use character in the login", "t\uE000m", "pencil", "the login name holds a private-use character"},
  };
  for (const Case& c : cases) {
    const LoginRun run = run_login_with(
        "250-AUTH SCRAM-SHA-256", {},
        [&](TestClient& client) {
          client.set_login(c.login);
          client.set_password(c.password);
        },
        quit_exchange());
    EXPECT_EQ(run.code, 206) << c.what;
    EXPECT_NE(run.detail.find(c.detail), std::string::npos) << c.what << ": " << run.detail;
    // The detail may describe what is wrong with the password but must not quote it, since it can
    // end up in messages and logs.
    EXPECT_EQ(run.detail.find(c.password), std::string::npos) << c.what;
    EXPECT_EQ(run.lines.size(), 3u) << c.what << ": only EHLO and QUIT";
  }
}

// --- Logins with an access token (OAUTHBEARER, XOAUTH2) ------------------------

constexpr const char* token = "ya29.a0Af-_h~/+tok==";

// Empties the password as well as setting the token. This matters where it runs after
// as_rfc7677_user, which has already set one.
void with_token(TestClient& client) {
  client.set_password("");
  client.set_access_token(token);
}

TEST(SmtpLoginMath, TokenLoginResponses) {
  // RFC 7628, section 4.1.
  EXPECT_EQ(smtp_detail::oauthbearer_response("user@example.com", "server.example.com", 143,
                                              "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg=="),
            "n,a=user@example.com,\x01host=server.example.com\x01port=143\x01"
            "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01");
  // With an empty host and port 0 those two fields are left out. The literal is split after "\x01"
  // on purpose: a hex escape takes in every hex digit that follows, so "\x01auth" would be read as
  // the byte 1A and "uth".
  EXPECT_EQ(smtp_detail::oauthbearer_response("a,b=c", "", 0, "t"), "n,a=a=2Cb=3Dc,\x01" "auth=Bearer t\x01\x01");
  EXPECT_EQ(smtp_detail::xoauth2_response("someone@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg"),
            "user=someone@example.com\x01" "auth=Bearer ya29.vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg\x01\x01");
}

TEST(SmtpLoginMath, BearerTokens) {
  struct Case { const char* token; bool ok; };
  // A token needs at least one character from letters, digits and -._~+/ and may have "=" only at
  // its end. Spaces, control characters and line ends are refused, as they would break out of the
  // response or of the SMTP line.
  const Case cases[] = {{"abc", true},        {"a-b._~+/9==", true}, {"", false},     {"==", false},
                        {"a b", false},       {"a\x01", false},     {"a=b", false}, {"t\r\nQUIT", false}};
  for (const Case& c : cases) EXPECT_EQ(smtp_detail::is_bearer_token(c.token), c.ok) << c.token;
}

TEST(SmtpLoginMath, StatusOfATokenRefusal) {
  struct Case { const char* json; const char* status; };
  // The search is for the key "status": the same word as the value of "error" is passed over.
  // Numbers come back as text, an escaped quote is resolved, and an unterminated string yields
  // what was read so far. Each control or non-ASCII byte becomes "?", so server text can be put
  // into an error message. Without a value the result is empty.
  const Case cases[] = {
      {R"({"status":"invalid_token","scope":"example_scope","openid-configuration":"https://example.com/.well-known/openid-configuration"})",
       "invalid_token"},
      {R"({"status":"400","schemes":"Bearer","scope":"https://mail.google.com/"})", "400"},
      {"{ \"status\" :\n 401 , \"scope\":\"x\"}", "401"},
      {R"({"error":"status","status":"in\"valid"})", "in\"valid"},
      {R"({"scope":"x"})", ""},
      {R"({"status")", ""},
      {R"({"status":"a)", "a"},
      {"{\"status\":\"\x01\xff\"}", "??"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(smtp_detail::json_status(c.json), c.status) << c.json;
}

std::string decoded_auth_response(const std::string& line, const std::string& command) {
  // A line that does not start with the command comes back in parentheses, undecoded, so the
  // comparison fails and shows what was really sent.
  return line.starts_with(command) ? from_base64(std::string_view(line).substr(command.size())) : "(" + line + ")";
}

TEST(SmtpLogin, TokenLogins) {
  struct Case { const char* what; std::string auth_line; std::string command; Script login; };
  // With a token set, PLAIN and LOGIN are passed over although the server offers them, and
  // OAUTHBEARER wins over XOAUTH2 wherever it stands in the list.
  const Case cases[] = {
      {"OAUTHBEARER first, whatever the order", "250-AUTH XOAUTH2 PLAIN LOGIN OAUTHBEARER", "AUTH OAUTHBEARER ",
       {expect("AUTH OAUTHBEARER "), send("235 2.7.0 Authentication successful\r\n")}},
      {"XOAUTH2 when OAUTHBEARER is not offered", "250-AUTH PLAIN LOGIN XOAUTH2", "AUTH XOAUTH2 ",
       {expect("AUTH XOAUTH2 "), send("235 2.7.0 Accepted\r\n")}},
  };
  for (const Case& c : cases) {
    const LoginRun run = run_login_with(c.auth_line, c.login, with_token);
    EXPECT_EQ(run.code, 0) << c.what << ": " << run.detail;
    ASSERT_GE(run.lines.size(), 4u);
    const std::string sent = decoded_auth_response(run.lines[2], c.command);
    if (c.command == "AUTH OAUTHBEARER ") {
      // OAUTHBEARER names host and port of the connection, so the port is that of this run's
      // server. XOAUTH2, checked in the other branch, carries only the user and the token.
      EXPECT_EQ(sent, "n,a=tim,\x01host=127.0.0.1\x01port=" + std::to_string(run.port) + "\x01" "auth=Bearer " + token +
                          "\x01\x01");
    } else {
      EXPECT_EQ(sent, std::string("user=tim\x01" "auth=Bearer ") + token + "\x01\x01");
    }
    EXPECT_EQ(run.lines[3], "MAIL FROM:<help@example.org>") << c.what;
    EXPECT_EQ(run.trace.find(token), std::string::npos) << run.trace;
    // lines[2] is the whole AUTH line with the encoded response; searching for it as well as for
    // the plain token covers both forms.
    EXPECT_EQ(run.trace.find(run.lines[2]), std::string::npos) << run.trace;
    EXPECT_NE(run.trace.find("smtp: > <credentials not shown>"), std::string::npos) << run.trace;
  }
}

// A refused token: the server's 334 carries a JSON error; the client answers
// as each mechanism asks (OAUTHBEARER a lone %x01, XOAUTH2 an empty line),
// reads the final 535 and reports a failed login with the JSON status.
TEST(SmtpLogin, RefusedTokensAreReportedWithTheirStatus) {
  const std::string bearer_error =
      R"({"status":"invalid_token","scope":"example_scope","openid-configuration":"https://example.com/.well-known/openid-configuration"})";
  const std::string google_error = R"({"status":"400","schemes":"Bearer","scope":"https://mail.google.com/"})";
  struct Case { const char* what; std::string auth_line; Script login; int code; std::string answer; const char* detail; };
  // A refusal by way of 334 and JSON ends in 406 with the status in the detail. One given directly
  // to the AUTH command has no JSON and ends in 312 for OAUTHBEARER or 313 for XOAUTH2. Of a final
  // reply with several lines, the detail quotes the last, here "535 5.7.8 Learn more".
  const Case cases[] = {
      {"OAUTHBEARER", "250-AUTH OAUTHBEARER",
       {expect("AUTH OAUTHBEARER "), send("334 " + to_base64(bearer_error) + "\r\n"), expect(""),
        send("535 5.7.8 Username and Password not accepted\r\n")},
       406, "AQ==", "the server refused the access token (status invalid_token); it answered: 535 5.7.8"},
      {"XOAUTH2", "250-AUTH XOAUTH2",
       {expect("AUTH XOAUTH2 "), send("334 " + to_base64(google_error) + "\r\n"), expect(""),
        send("535-5.7.8 Username and Password not accepted.\r\n535 5.7.8 Learn more\r\n")},
       406, "", "the server refused the access token (status 400); it answered: 535 5.7.8 Learn more"},
      {"XOAUTH2 refused at once", "250-AUTH XOAUTH2",
       {expect("AUTH XOAUTH2 "), send("535 5.7.8 Error: authentication failed\r\n")}, 313, "", "535 5.7.8"},
      {"OAUTHBEARER refused at once", "250-AUTH OAUTHBEARER",
       {expect("AUTH OAUTHBEARER "), send("454 4.7.0 Temporary authentication failure\r\n")}, 312, "", "454 4.7.0"},
  };
  for (const Case& c : cases) {
    const LoginRun run = run_login_with(c.auth_line, c.login, with_token, quit_exchange());
    EXPECT_EQ(run.code, c.code) << c.what << "\n" << run.trace;
    EXPECT_NE(run.detail.find(c.detail), std::string::npos) << c.what << ": " << run.detail;
    EXPECT_EQ(run.lines.back(), "QUIT") << c.what;
    // Only these cases have an answer to look at: two lines before the login, the AUTH command,
    // the answer and QUIT make five. The size is asserted first so that lines[3] can be read.
    if (c.code == 406) {
      ASSERT_EQ(run.lines.size(), 5u) << c.what;
      EXPECT_EQ(run.lines[3], c.answer) << c.what;
    }
    EXPECT_EQ(run.trace.find(token), std::string::npos) << run.trace;
  }
}

TEST(SmtpLogin, ATokenIsNeverUsedAsAPasswordNorAPasswordInItsPlace) {
  // Only password mechanisms offered: nothing is sent for the token.
  const LoginRun token_only = run_login_with("250-AUTH PLAIN LOGIN SCRAM-SHA-256", {}, with_token, quit_exchange());
  // The same code as for a server without any known mechanism; the detail tells the two apart.
  // Three lines in all means the two before the login and QUIT, with no AUTH command among them.
  EXPECT_EQ(token_only.code, 417);
  EXPECT_NE(token_only.detail.find("neither OAUTHBEARER nor XOAUTH2"), std::string::npos) << token_only.detail;
  EXPECT_EQ(token_only.lines.size(), 3u);
  // Only token mechanisms offered: the password is not handed over.
  const LoginRun password_only = run_login("250-AUTH XOAUTH2 OAUTHBEARER", {}, "secret", true, quit_exchange());
  EXPECT_EQ(password_only.code, 417);
  EXPECT_EQ(password_only.lines.size(), 3u);
  // A token that would break the framing never leaves the client.
  const LoginRun broken = run_login_with(
      "250-AUTH XOAUTH2", {}, [](TestClient& client) { client.set_access_token("tok\x01user=other"); },
      quit_exchange());
  // The token is checked before the command is built. The control character in it would start a
  // new field in the XOAUTH2 response, here a second user=.
  EXPECT_EQ(broken.code, 206);
  EXPECT_EQ(broken.lines.size(), 3u);
}

// A refusal of SCRAM-SHA-256 (535, or a password SASLprep cannot prepare)
// leads on to the next mechanism offered, on the same connection; a server
// that fails to prove it knows the password ends the login.
TEST(SmtpLogin, ScramRefusalsLeadToTheNextMechanismButAWrongSignatureDoesNot) {
  const Script scram_first{expect("AUTH SCRAM-SHA-256 "), send("334 " + to_base64(rfc7677::server_first) + "\r\n"),
                           expect("")};
  const Script refused{send("535 5.7.8 Error: authentication failed\r\n")};
  const Script plain_accepted{expect("AUTH PLAIN "), send("235 2.7.0 ok\r\n")};
  const Script login_accepted{expect("AUTH LOGIN"), send("334 VXNlcm5hbWU6\r\n"), expect(""),
                              send("334 UGFzc3dvcmQ6\r\n"), expect(""), send("235 ok\r\n")};
  const std::string wrong_signature = "v=" + to_base64(std::string(32, 'x'));
  // Takes the settings of the RFC's example and then overrides the password, so the order of the
  // two calls matters.
  const ClientSetup saslprep_refuses = [](TestClient& client) {
    as_rfc7677_user(client);
    client.set_password("pen\acil");
  };
  struct Case {
    const char* what;
    std::string auth_line;
    ClientSetup setup;
    Script login;
    Script after;
    int code;
    std::vector<std::string> commands;  // the AUTH commands sent, in order
    const char* traced;                 // "" when no fallback is traced
  };
  const Script delivered = message_exchange() + quit_exchange();
  // What decides is how SCRAM failed. After a 535, or when the password cannot be prepared, the
  // next mechanism gets its turn, LOGIN before PLAIN as usual, and the code of the last one tried
  // is reported: 302 when PLAIN is refused too. In the SASLprep case no SCRAM command is sent at
  // all. After a wrong or absent server signature the login ends with 406 and PLAIN is left alone.
  const Case cases[] = {
      {"SCRAM refused after the proof, PLAIN accepted", "250-AUTH SCRAM-SHA-256 PLAIN", as_rfc7677_user,
       scram_first + refused + plain_accepted, delivered, 0, {"AUTH SCRAM-SHA-256", "AUTH PLAIN"},
       "smtp: ! SCRAM-SHA-256 was refused (Bad login or password: the server answered: 535 5.7.8 Error: "
       "authentication failed); trying PLAIN"},
      {"SCRAM refused at once, LOGIN accepted", "250-AUTH PLAIN LOGIN SCRAM-SHA-256", as_rfc7677_user,
       Script{expect("AUTH SCRAM-SHA-256 ")} + refused + login_accepted, delivered, 0,
       {"AUTH SCRAM-SHA-256", "AUTH LOGIN"}, "SCRAM-SHA-256 was refused"},
      {"a password SASLprep refuses, PLAIN accepted", "250-AUTH SCRAM-SHA-256 PLAIN", saslprep_refuses,
       plain_accepted, delivered, 0, {"AUTH PLAIN"},
       "smtp: ! SCRAM-SHA-256 was refused (Invalid user login or password: the password holds a control character, "
       "which SCRAM-SHA-256 cannot use); trying PLAIN"},
      {"SCRAM and then PLAIN refused", "250-AUTH SCRAM-SHA-256 PLAIN", as_rfc7677_user,
       scram_first + refused + Script{expect("AUTH PLAIN "), send("535 5.7.8 no\r\n")}, quit_exchange(), 302,
       {"AUTH SCRAM-SHA-256", "AUTH PLAIN"}, "trying PLAIN"},
      {"SCRAM refused with nothing else offered", "250-AUTH SCRAM-SHA-256", as_rfc7677_user, scram_first + refused,
       quit_exchange(), 406, {"AUTH SCRAM-SHA-256"}, ""},
      {"wrong server signature, PLAIN offered", "250-AUTH SCRAM-SHA-256 PLAIN", as_rfc7677_user,
       scram_first + Script{send("334 " + to_base64(wrong_signature) + "\r\n"), expect("*"),
                            send("501 5.7.0 Authentication aborted\r\n")},
       quit_exchange(), 406, {"AUTH SCRAM-SHA-256"}, ""},
      {"accepted without a signature, PLAIN offered", "250-AUTH SCRAM-SHA-256 PLAIN", as_rfc7677_user,
       scram_first + Script{send("235 2.7.0 ok\r\n")}, quit_exchange(), 406, {"AUTH SCRAM-SHA-256"}, ""},
  };
  for (const Case& c : cases) {
    // Adds the case's name to every failure reported in this round of the loop, so the checks
    // below need not repeat it.
    SCOPED_TRACE(c.what);
    const LoginRun run = run_login_with(c.auth_line, c.login, c.setup, c.after);
    EXPECT_EQ(run.code, c.code) << run.detail << "\n" << run.trace;
    std::vector<std::string> commands;
    // Reduces each AUTH line to its command: the search for a space begins at 5, just after "AUTH
    // ". "AUTH PLAIN" followed by a token is cut at position 10, while "AUTH LOGIN" has no second
    // space and is kept whole.
    for (const std::string& line : run.lines)
      if (line.starts_with("AUTH ")) commands.push_back(line.substr(0, line.find(' ', 5)));
    EXPECT_EQ(commands, c.commands);
    // An empty text marks the cases without fallback; for those the trace must not contain the
    // word "trying".
    if (*c.traced) {
      EXPECT_NE(run.trace.find(c.traced), std::string::npos) << run.trace;
    } else {
      EXPECT_EQ(run.trace.find("trying"), std::string::npos) << run.trace;
    }
    // The fallback's trace holds no credentials either.
    for (const std::string& secret : {rfc7677::password, std::string("pen\acil"), to_base64(rfc7677::client_first),
                                      to_base64(std::string("\0user\0", 6) + rfc7677::password)})
      EXPECT_EQ(run.trace.find(secret), std::string::npos) << run.trace;
    EXPECT_EQ(run.lines.back(), "QUIT");
  }
}

// A provider that pins a mechanism gets that one or none: no other is
// tried, whatever the server offers and however it answers.
TEST(SmtpLogin, APinnedMechanismIsTheOnlyOneTried) {
  struct Case {
    const char* what;
    std::string auth_line;
    ClientSetup setup;
    Script login;
    Script after;
    int code;
    const char* detail;
    std::vector<std::string> commands;
  };
  const Script delivered = message_exchange() + quit_exchange();
  // Makes the setup for one case. name and the flag are captured by value because the inner
  // function is called long after pinned has returned.
  const auto pinned = [](const char* name, bool with_access_token = false) -> ClientSetup {
    return [name, with_access_token](TestClient& client) {
      as_rfc7677_user(client);
      // Comes after as_rfc7677_user because with_token has to clear the password set there.
      if (with_access_token) with_token(client);
      client.set_mechanism(name);
    };
  };
  // The pinned name is matched without regard to case and sent in capitals. A pinned mechanism
  // that the server does not offer, or that does not suit the kind of credential, gives 417 before
  // any AUTH command. The 535 that would lead on to PLAIN in the test above ends the login here
  // with 311.
  const Case cases[] = {
      {"PLAIN pinned where SCRAM and LOGIN come first", "250-AUTH SCRAM-SHA-256 LOGIN PLAIN", pinned("PLAIN"),
       {expect("AUTH PLAIN "), send("235 ok\r\n")}, delivered, 0, "", {"AUTH PLAIN"}},
      {"pinned in small letters", "250-AUTH SCRAM-SHA-256 LOGIN PLAIN", pinned("plain"),
       {expect("AUTH PLAIN "), send("235 ok\r\n")}, delivered, 0, "", {"AUTH PLAIN"}},
      {"SCRAM pinned and refused: no fallback", "250-AUTH SCRAM-SHA-256 PLAIN", pinned("SCRAM-SHA-256"),
       {expect("AUTH SCRAM-SHA-256 "), send("535 5.7.8 no\r\n")}, quit_exchange(), 311, "535 5.7.8 no",
       {"AUTH SCRAM-SHA-256"}},
      {"pinned mechanism not offered", "250-AUTH SCRAM-SHA-256 PLAIN", pinned("CRAM-MD5"), {}, quit_exchange(), 417,
       "the server does not offer CRAM-MD5", {}},
      {"a token mechanism pinned for a password", "250-AUTH PLAIN XOAUTH2", pinned("XOAUTH2"), {}, quit_exchange(),
       417, "XOAUTH2 does not log in with a password", {}},
      {"XOAUTH2 pinned for a token", "250-AUTH OAUTHBEARER XOAUTH2", pinned("XOAUTH2", true),
       {expect("AUTH XOAUTH2 "), send("235 ok\r\n")}, delivered, 0, "", {"AUTH XOAUTH2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LoginRun run = run_login_with(c.auth_line, c.login, c.setup, c.after);
    EXPECT_EQ(run.code, c.code) << run.detail << "\n" << run.trace;
    // For the successful cases the expected detail is empty, which matches whatever the client
    // left there.
    EXPECT_NE(run.detail.find(c.detail), std::string::npos) << run.detail;
    std::vector<std::string> commands;
    for (const std::string& line : run.lines)
      if (line.starts_with("AUTH ")) commands.push_back(line.substr(0, line.find(' ', 5)));
    // An empty list is a real expectation: it requires that no AUTH command was sent.
    EXPECT_EQ(commands, c.commands);
  }
}

// An access token of 16 KB makes an AUTH line longer than SMTP's 512
// octets: the response follows on a line of its own after the server's
// empty 334, and stays out of the trace.
TEST(SmtpLogin, LongTokensFollowTheAuthCommandOnALineOfTheirOwn) {
  // 16382 letters and two "=" make 16384 characters in the form is_bearer_token accepts.
  const std::string long_token = std::string(16 * 1024 - 2, 'a') + "==";
  struct Case { const char* what; std::string auth_line; std::string command; Script login; int code; };
  // The success cases have one round trip more than a short token: the bare command, the empty
  // 334, the response, then 235. A server that refuses the bare command gives the same code, 312,
  // as one that refuses the command with a response on it.
  const Case cases[] = {
      {"OAUTHBEARER", "250-AUTH OAUTHBEARER", "AUTH OAUTHBEARER",
       {expect("AUTH OAUTHBEARER"), send("334 \r\n"), expect(""), send("235 ok\r\n")}, 0},
      {"XOAUTH2", "250-AUTH XOAUTH2", "AUTH XOAUTH2",
       {expect("AUTH XOAUTH2"), send("334 \r\n"), expect(""), send("235 ok\r\n")}, 0},
      {"the bare AUTH refused", "250-AUTH OAUTHBEARER", "AUTH OAUTHBEARER",
       {expect("AUTH OAUTHBEARER"), send("504 5.5.4 initial response required\r\n")}, 312},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LoginRun run = run_login_with(
        c.auth_line, c.login,
        [&](TestClient& client) {
          client.set_password("");
          client.set_access_token(long_token);
        },
        c.code == 0 ? message_exchange() + quit_exchange() : quit_exchange());
    EXPECT_EQ(run.code, c.code) << run.detail;
    // The refused case is the shortest: two lines before the login, the AUTH command and QUIT.
    // lines[3] is read as a response only in the cases that succeed.
    ASSERT_GE(run.lines.size(), 4u);
    // Compared for equality, so neither a trailing space nor part of the response may follow the
    // mechanism's name.
    EXPECT_EQ(run.lines[2], c.command);
    if (c.code == 0) {
      EXPECT_NE(from_base64(run.lines[3]).find("auth=Bearer " + long_token + "\x01\x01"), std::string::npos);
      EXPECT_EQ(run.trace.find(run.lines[3]), std::string::npos);
    }
    // Looks for the first 64 characters only, so a trace that showed the token cut short would be
    // noticed as well.
    EXPECT_EQ(run.trace.find(long_token.substr(0, 64)), std::string::npos);
  }
}

}  // namespace
}  // namespace plenwick

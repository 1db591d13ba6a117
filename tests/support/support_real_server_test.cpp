// The support form against the real test mail server (scripts/mail-server):
// a question goes out through a provider row pointed at the loopback server
// and arrives in the support mailbox; a wrong password is reported and the
// next "Send" connects again; the password never reaches the trace or a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "mail/base64.h"
#include "mail/support_core/mail_text.h"
#include "tests/support/form_harness.h"

// AddressSanitizer's runtime looks this function up by its unmangled name at startup, hence extern
// "C". It turns off the leak check for the whole test program; in a build without the sanitizer
// nothing calls it.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace plenwick::support_testing {
namespace {

namespace fs = std::filesystem;

// The server's settings, from DIR/env (see scripts/mail-server).
class ServerSettings {
 public:
  // A variable that is set but empty counts as unset, and the directory compiled in is used. A
  // missing env file yields no lines, so the result is false and the fixture skips its tests.
  bool load() {
    const char* from_env = std::getenv("PLENWICK_MAIL_DIR");
    dir_ = from_env && *from_env ? from_env : PLENWICK_MAIL_SERVER_DIR;
    std::ifstream in(fs::path(dir_) / "env");
    std::string line;
    while (std::getline(in, line)) {
      // Splits at the first "=", so a value may itself contain "=". Lines without one are ignored,
      // a repeated key keeps its last value, and quotes are not removed.
      const auto eq = line.find('=');
      if (eq != std::string::npos) values_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // Only these two keys are required. Any other missing key shows up later as an empty string
    // from operator[].
    return values_.count("PLENWICK_MAIL_STARTTLS_PORT") && values_.count("PLENWICK_MAIL_PASSWORD");
  }
  // Adds the common prefix, so callers write server["HOST"] for PLENWICK_MAIL_HOST. It uses find()
  // because the map's own operator[] would insert missing keys and cannot be called on a const
  // map.
  std::string operator[](const std::string& key) const {
    const auto it = values_.find("PLENWICK_MAIL_" + key);
    return it == values_.end() ? std::string() : it->second;
  }
  // Prints the password without the test ever writing it anywhere; "UTF8_"
  // for the second account, whose password is "pässwörd".
  std::string password_command(const std::string& account = "") const {
    // With -n and the p flag sed prints only the line where the key was removed, which leaves the
    // bare value. The ^ and the full prefix keep the two accounts apart: PLENWICK_MAIL_PASSWORD=
    // does not match the line PLENWICK_MAIL_UTF8_PASSWORD=.
    return "sed -n s/^PLENWICK_MAIL_" + account + "PASSWORD=//p " + (fs::path(dir_) / "env").string();
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::map<std::string, std::string> values_;
};

// The tests fill this with designated initializers, which must follow the order of declaration;
// moving a field breaks them. Fields left out keep the defaults below.
struct Account {
  std::string support;
  std::string reply_to;
  std::string password_command;
  std::string row_security = "starttls";  // of the row for plenwick.test
  std::string row_port;
  int row = 2;                            // which of the four rows names plenwick.test
  std::string login_key = "LOGIN";        // "UTF8_LOGIN": the second account
};

std::string settings_text(const ServerSettings& server, const Account& a) {
  // Starts with four rows for other domains and overwrites one, so the file has four provider rows
  // wherever the real one stands. Row counts from 1 to 4: row = 3 replaces rows[2], the entry for
  // other3.example.
  std::string rows[4] = {"other.example smtp.other.example 465 implicit_tls",
                         "other2.example smtp.other2.example 25 starttls",
                         "other3.example smtp.other3.example 587 starttls",
                         "other4.example smtp.other4.example 465 implicit_tls"};
  rows[a.row - 1] = "plenwick.test " + server["HOST"] + " " + a.row_port + " " + a.row_security;
  std::string text = "account_login = " + server[a.login_key] + "\n" +
                     "password_command = " + a.password_command + "\n" +
                     "reply_to_address = " + a.reply_to + "\n" +
                     "from_address = " + server["SENDER"] + "\n" +
                     "support_address = " + a.support + "\n";
  for (const auto& row : rows) text += "provider = " + row + "\n";
  return text;
}

// The delivered message holding `token`, waiting for the local delivery.
std::string delivered_message(const std::string& maildir, const std::string& token) {
  // Polls up to 300 times with 100 ms between rounds, about 30 seconds, then gives up with an
  // empty string, which callers must check. Both folders are searched because a Maildir message
  // starts in "new" and moves to "cur" once a mail reader has seen it.
  for (int i = 0; i < 300; ++i) {
    for (const char* sub : {"new", "cur"}) {
      std::error_code ec;
      // With the error code, a folder that cannot be opened gives an empty loop instead of an
      // exception, so a mailbox not yet created is simply tried again.
      for (const auto& entry : fs::directory_iterator(fs::path(maildir) / sub, ec)) {
        const std::string text = plenwick::testing::read_file(entry.path().string());
        if (text.find(token) != std::string::npos) return text;
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

// Text as a Maildir file holds it: CR LF becomes LF.
std::string as_stored(const std::string& text) {
  std::string out;
  // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while a lone CR or one at
  // the very end stays.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::string unique_token() {
  // The mailbox is shared by the tests, so each message needs its own mark to be found by. The
  // token is plain ASCII, which is why callers can widen it character by character.
  return "q" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

class RealServerForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test body from running, so the tests can rely on the two
    // required settings.
    if (!server.load()) {
      GTEST_SKIP() << "no test mail server in " << server.dir()
                   << ": run through ctest (fixture mail_server) or start one with "
                      "scripts/mail-server start DIR and set PLENWICK_MAIL_DIR=DIR";
    }
  }

  // Looks for the password in the forms a login could leave in the trace: as it is, in base64 as
  // AUTH LOGIN sends it, and inside the base64 of "\0login\0password" as AUTH PLAIN sends it. The
  // files are read as they are now, so call this after the last send.
  void expect_password_kept_secret(const FormHarness& h) {
    const std::string password = server["PASSWORD"];
    const std::string trace = h.trace_text();
    EXPECT_EQ(trace.find(password), std::string::npos);
    EXPECT_EQ(trace.find(to_base64(password)), std::string::npos);
    // The length argument is needed: built from "\0" alone, the string would end at the NUL and be
    // empty.
    EXPECT_EQ(trace.find(to_base64(std::string("\0", 1) + server["LOGIN"] + std::string("\0", 1) +
                                   password)),
              std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(h.config_home())) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(plenwick::testing::read_file(entry.path().string()).find(password),
                std::string::npos)
          << entry.path();
    }
  }

  ServerSettings server;
};

TEST_F(RealServerForm, QuestionArrivesInTheSupportMailboxOverImplicitTls) {
  FormHarness h;
  // The reply address has no "@" on purpose; the Reply-To check below expects the sender's address
  // in its place.
  h.write_settings(settings_text(server, {.support = server["RECIPIENT"],
                                          .reply_to = "no-at-sign.example",
                                          .password_command = server.password_command(),
                                          .row_security = "implicit_tls",
                                          .row_port = server["TLS_PORT"],
                                          .row = 1}));
  OpenForm f(h.services());
  const std::string token = unique_token();
  const std::wstring subject = std::wstring(token.begin(), token.end()) + L" Gr\u00fc\u00df" L"e \u0141";
  // The non-ASCII letter makes the body need a declared charset. The leading dot tests SMTP's dot
  // stuffing: the stored mail must show ".third" with one dot.
  const std::wstring question = std::wstring(token.begin(), token.end()) + L"\nsecond line \u0142\n.third";
  // A draft kept from an earlier failure goes once the question is sent.
  std::filesystem::create_directories(h.draft_path().parent_path());
  plenwick::testing::write_file(h.draft_path().string(), support::format_question_draft({L"old", L"older"}));
  t::type_text(f.form, ids::subject, subject);
  t::type_text(f.form, ids::question, question);
  EXPECT_EQ(f.send(), L"Your question has been received .Thank you ! ");
  EXPECT_FALSE(std::filesystem::exists(h.draft_path()));

  // The form's text as the client takes it; text outside ASCII goes out
  // declared, the subject as an encoded word.
  const std::string body = support::narrow_for_mail(support::with_crlf_line_breaks(question), SIZE_MAX);
  ASSERT_NE(f.form.current_agent(), nullptr);
  EXPECT_EQ(body, token + "\r\nsecond line \xC5\x82\r\n.third");  // UTF-8
  // The agent holds the whole body as one entry, with the line breaks inside it and the dot not
  // yet doubled.
  EXPECT_EQ(f.form.current_agent()->body_line_list(), std::vector<std::string>{body});

  const std::string mail = delivered_message(server["MAILDIR"], token);
  ASSERT_FALSE(mail.empty()) << "not delivered to " << server["MAILDIR"];
  // The whole subject, token included, is one encoded word. The literal is split before "e"
  // because "\x9fe" would be read as one hex escape.
  EXPECT_NE(mail.find("Subject: =?utf-8?B?" + to_base64(token + " Gr\xc3\xbc\xc3\x9f" "e \xc5\x81") + "?=\n"),
            std::string::npos)
      << mail;
  EXPECT_NE(mail.find("Reply-To: " + server["SENDER"] + "\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("From: Plenwick support  <" + server["SENDER"] + ">\n"), std::string::npos);
  EXPECT_NE(mail.find("To: <" + server["RECIPIENT"] + ">\n"), std::string::npos);
  EXPECT_NE(mail.find("Content-type: text/plain; charset=\"utf-8\"\n"), std::string::npos) << mail;
  // The blank line before the body is the end of the headers, so this also shows that nothing was
  // put in front of the question.
  EXPECT_NE(mail.find("\n\n" + as_stored(body) + "\n"), std::string::npos) << mail;
  expect_password_kept_secret(h);
}

// A question of 5,000 characters with line breaks arrives whole, for an
// account whose password is not ASCII ("pässwörd", printed in UTF-8 by the
// password command).
TEST_F(RealServerForm, LongQuestionArrivesWholeForAnAccountWithANonAsciiPassword) {
  FormHarness h;
  h.write_settings(settings_text(server, {.support = server["RECIPIENT"],
                                          .reply_to = server["SENDER"],
                                          .password_command = server.password_command("UTF8_"),
                                          .row_port = server["STARTTLS_PORT"],
                                          .login_key = "UTF8_LOGIN"}));
  OpenForm f(h.services());
  const std::string token = unique_token();
  std::wstring question = std::wstring(token.begin(), token.end());
  for (int line = 0; question.size() < 5000; ++line)
    question += L"\nLine " + std::to_wstring(line) + L" of a long question about linking tasks.";
  // The loop stops at or beyond 5000 characters, and this cuts the text to exactly 5000, perhaps
  // in the middle of a line. It is all ASCII, so the narrow copy below loses nothing.
  question.resize(5000);
  t::type_text(f.form, ids::question, question);
  EXPECT_EQ(f.send(), L"Your question has been received .Thank you ! ") << h.trace_text();
  const std::string mail = delivered_message(server["MAILDIR"], token);
  ASSERT_FALSE(mail.empty()) << h.trace_text();
  std::string stored(question.begin(), question.end());
  // Matching at the end of the mail, and from the blank line after the headers, catches lost text
  // as well as added text. On failure only the last 300 characters are printed.
  EXPECT_TRUE(mail.ends_with("\n\n" + stored + "\n\n")) << mail.substr(mail.size() > 300 ? mail.size() - 300 : 0);
}

TEST_F(RealServerForm, WrongPasswordOverStarttlsIsReportedAndTheNextSendConnectsAgain) {
  FormHarness h;
  Account account{.support = server["RECIPIENT"],
                  .reply_to = server["SENDER"],
                  .password_command = "printf wrong-password",
                  .row_port = server["STARTTLS_PORT"]};
  h.write_settings(settings_text(server, account));
  OpenForm f(h.services());
  // rfind with position 0 is a prefix test; the words after 535 are the server's own and are left
  // open.
  EXPECT_EQ(f.send().rfind(L"Error: Bad login or password (the server answered: 535 ", 0), 0u);
  EXPECT_FALSE(f.form.current_agent()->is_connected());

  account.password_command = server.password_command();
  // The form stays open while the file changes, so the success below shows that the next send
  // reads the settings again.
  h.write_settings(settings_text(server, account));
  const std::string token = unique_token();
  t::type_text(f.form, ids::subject, std::wstring(token.begin(), token.end()));
  EXPECT_EQ(f.send(), L"Your question has been received .Thank you ! ");
  EXPECT_FALSE(delivered_message(server["MAILDIR"], token).empty());

  int greetings = 0, starttls = 0;
  for (const auto& line : h.trace()) {
    // The reply to STARTTLS is a 220 line too. Asking for "ESMTP" counts only greetings, so two
    // connections give two greetings and two STARTTLS commands.
    greetings += line.rfind("smtp: < 220 ", 0) == 0 && line.find("ESMTP") != std::string::npos;
    starttls += line == "smtp: > STARTTLS";
  }
  EXPECT_EQ(greetings, 2) << "a new connection, greeted in plain text\n" << h.trace_text();
  EXPECT_EQ(starttls, 2);
  expect_password_kept_secret(h);
}

TEST_F(RealServerForm, SupportDomainInCapitalsKeepsTheServerChosenBefore) {
  FormHarness h;
  Account account{.support = server["RECIPIENT"],
                  .reply_to = server["SENDER"],
                  .password_command = "printf wrong-password",
                  .row_port = server["STARTTLS_PORT"],
                  .row = 3};
  h.write_settings(settings_text(server, account));
  OpenForm f(h.services());
  // Row 3 chosen, connection closed.
  EXPECT_EQ(f.send().rfind(L"Error: Bad login or password (the server answered: 535 ", 0), 0u);

  // Now the row for plenwick.test names a dead port: only a case-blind match
  // would pick it up.
  account.support = "support@PLENWICK.TEST";
  account.password_command = server.password_command();
  // If the capitals matched the plenwick.test row, the client would go to port 1 and the send
  // would fail. Success means that no row matched and the server from the first send was kept,
  // while the password came from the new settings.
  account.row_port = "1";
  h.write_settings(settings_text(server, account));
  const std::string token = unique_token();
  t::type_text(f.form, ids::subject, std::wstring(token.begin(), token.end()));
  EXPECT_EQ(f.send(), L"Your question has been received .Thank you ! ");
  const std::string mail = delivered_message(server["MAILDIR"], token);
  ASSERT_FALSE(mail.empty());
  // The address goes out as written in the settings, capitals included.
  EXPECT_NE(mail.find("To: <support@PLENWICK.TEST>\n"), std::string::npos) << mail;
}

}  // namespace
}  // namespace plenwick::support_testing

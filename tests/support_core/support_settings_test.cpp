/*
 * Checks the settings file of the support mail from its path to its parsed values. Most tests
 * start from one valid text and change a single piece of it, so that a result or a message can be
 * traced to that change. Parsing works on strings and reports a line and a problem; loading adds
 * the file name in front and refuses what is not a regular file of bounded size. The last tests
 * install the shipped example on disk and check that an edited file is left alone.
 */
#include "mail/support_core/support_settings.h"

#include <map>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/temp_dir.h"
#include "tests/common/env_lookup.h"

namespace plenwick::support {
namespace {

using plenwick::testing::TempDir;
using plenwick::testing::read_file;
using plenwick::testing::write_file;

const char* const good_settings = R"(# comment
account_login = me@example.org
password_command = secret-tool lookup service plenwick
display_name = "  Help desk "
reply_to_address =
from_address = me@example.org
support_address = me@example.org
provider = example.org 127.0.0.1 465 implicit_tls
provider = b.example   smtp.b.example 25 starttls
provider = c.example   smtp.c.example 587 starttls
provider = d.example   smtp.d.example 465 implicit_tls
)";

using plenwick::testing::env_of;

// A relative or empty XDG_CONFIG_HOME is treated as if it were not set, and the path falls back to
// .config under HOME.
TEST(SupportSettingsPath, XdgConfigHomeWhenAbsoluteElseHomeConfig) {
  std::string error;
  EXPECT_EQ(support_settings_path(env_of({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}), error),
            "/x/cfg/plenwick/support-mail.conf");
  EXPECT_EQ(support_settings_path(env_of({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/home/u"}}), error),
            "/home/u/.config/plenwick/support-mail.conf");
  EXPECT_EQ(support_settings_path(env_of({{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}), error),
            "/home/u/.config/plenwick/support-mail.conf");
}

TEST(SupportSettings, ParsesEverySettingAndKeepsQuotedSpaces) {
  std::string error;
  const auto s = parse_support_settings(good_settings, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->account_login, "me@example.org");
  EXPECT_EQ(s->password_command, "secret-tool lookup service plenwick");
  // The quotes keep the two blanks in front and the one behind, which an unquoted value could not
  // show.
  EXPECT_EQ(s->display_name, "  Help desk ");
  // This setting may be given without a value, unlike password_command, which is refused when
  // empty.
  EXPECT_EQ(s->reply_to_address, "");
  EXPECT_EQ(s->support_address, "me@example.org");
  ASSERT_EQ(s->providers.size(), 4u);
  EXPECT_EQ(s->providers[0].host, "127.0.0.1");
  EXPECT_EQ(s->providers[1].port, 25);
  EXPECT_EQ(s->providers[1].security, SecurityMode::starttls);
  EXPECT_EQ(s->providers[3].domain, "d.example");
}

TEST(SupportSettings, ProviderRowsMayLogInWithATokenFromTheTokenCommand) {
  // Changes the first occurrence only. The piece must be in the text, since replace() throws when
  // find() has returned npos, so a changed good_settings fails loudly instead of testing nothing.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Only the row of b.example contains "25 starttls", so this piece picks out providers[1].
  std::string text = replace(good_settings, "25 starttls", "25 starttls token");
  text = replace(text, "587 starttls", "587 starttls password");
  text += "token_command = oauth2-helper --account 'me@example.org'\n";
  std::string error;
  const auto s = parse_support_settings(text, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->token_command, "oauth2-helper --account 'me@example.org'");
  // Rows 0 and 3 have no login word and fall back to the password, row 1 asks for the token, and
  // row 2 spells out the default.
  const ProviderLogin logins[] = {ProviderLogin::password, ProviderLogin::token, ProviderLogin::password,
                                  ProviderLogin::password};
  ASSERT_EQ(s->providers.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s->providers[i].login, logins[i]) << i;
  EXPECT_EQ(s->providers[1].security, SecurityMode::starttls);
  EXPECT_EQ(s->providers[1].host, "smtp.b.example");

  // A token command alone changes nothing: every row logs in with the password.
  const auto unused = parse_support_settings(std::string(good_settings) + "token_command = helper\n", error);
  ASSERT_TRUE(unused) << error;
  for (const ProviderRow& row : unused->providers) EXPECT_EQ(row.login, ProviderLogin::password);
}

// The row's last word may name the one mechanism to log in with; it says
// which secret the row uses as well.
TEST(SupportSettings, ProviderRowsMayPinALoginMechanism) {
  struct Case { const char* word; ProviderLogin login; const char* mechanism; };
  // The two general words choose a secret and leave the mechanism empty. A mechanism name is
  // matched without regard to case and stored in capitals, so Cram-MD5 becomes CRAM-MD5. XOAUTH2
  // and OAUTHBEARER imply the token, the other three the password.
  const Case cases[] = {
      {"password", ProviderLogin::password, ""},
      {"token", ProviderLogin::token, ""},
      {"PLAIN", ProviderLogin::password, "PLAIN"},
      {"scram-sha-256", ProviderLogin::password, "SCRAM-SHA-256"},
      {"Cram-MD5", ProviderLogin::password, "CRAM-MD5"},
      {"XOAUTH2", ProviderLogin::token, "XOAUTH2"},
      {"oauthbearer", ProviderLogin::token, "OAUTHBEARER"},
  };
  for (const Case& c : cases) {
    std::string text = good_settings;
    // 11 is the length of "25 starttls", which is put back with the login word behind it.
    text.replace(text.find("25 starttls"), 11, std::string("25 starttls ") + c.word);
    // Rows that use the token are refused without this setting; the password rows simply leave it
    // unused.
    text += "token_command = helper\n";
    std::string error;
    const auto s = parse_support_settings(text, error);
    ASSERT_TRUE(s) << c.word << ": " << error;
    EXPECT_EQ(s->providers[1].login, c.login) << c.word;
    EXPECT_EQ(s->providers[1].mechanism, c.mechanism) << c.word;
    // A mechanism belongs to its own row and must not spread to a row that names none.
    EXPECT_EQ(s->providers[0].mechanism, "") << c.word;
  }
}

// The example must parse as it stands, because it is what a new user gets. Its rows are compared
// by port and security in file order, and none of them asks for a token or pins a mechanism.
TEST(SupportSettings, ShippedExampleHasTheStandardRowsAndDefaultName) {
  std::string error;
  const auto s = parse_support_settings(example_support_settings(), error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->display_name, "Plenwick support ");
  const std::pair<int, SecurityMode> rows[] = {{465, SecurityMode::implicit_tls},
                                               {25, SecurityMode::starttls},
                                               {587, SecurityMode::starttls},
                                               {465, SecurityMode::implicit_tls}};
  ASSERT_EQ(s->providers.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s->providers[i].port, rows[i].first);
    EXPECT_EQ(s->providers[i].security, rows[i].second);
    EXPECT_EQ(s->providers[i].login, ProviderLogin::password);
    EXPECT_EQ(s->providers[i].mechanism, "");
  }
}

TEST(SupportSettings, DisplayNameDefaultsAndCrLfFilesWork) {
  std::string text = good_settings;
  // Erases from the name up to the start of the next setting, so the whole line goes, line break
  // included.
  text.erase(text.find("display_name"), text.find("reply_to") - text.find("display_name"));
  std::string crlf;
  // Turns each LF into CR LF. A parser that left the CR on a value would fail at from_address
  // below.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string error;
  const auto s = parse_support_settings(crlf, error);
  ASSERT_TRUE(s) << error;
  // The trailing blank is part of the default name.
  EXPECT_EQ(s->display_name, "Plenwick support ");
  EXPECT_EQ(s->from_address, "me@example.org");
}

TEST(SupportSettings, MalformedTextIsRefusedWithLineAndProblem) {
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string g = good_settings;
  struct Case {
    std::string text;
    std::string message;
  };
  // Each case breaks one thing in the valid text. Where the line is known the message names it; a
  // missing setting, too few rows or a token row without token_command shows only once the whole
  // text is read, so those messages have no line. The address occurs several times, so cases aimed
  // at account_login search for it together with the start of the next line. Limits are tried one
  // step outside: ports 0 and 65536, 1024 characters, and three or five provider rows instead of
  // four.
  const Case cases[] = {
      {replace(g, "# comment", "just words"), "line 1: expected \"name = value\""},
      {replace(g, "# comment", "acount_login = x"), "line 1: unknown setting \"acount_login\""},
      {replace(g, "# comment", "from_address = y@z"), "line 6: from_address is given twice"},
      {replace(g, "\"  Help desk \"", "\"Help"), "line 4: missing closing double quote"},
      {replace(g, "127.0.0.1 465", "127.0.0.1 0"), "line 8: port \"0\" is not a number from 1 to 65535"},
      {replace(g, "127.0.0.1 465", "127.0.0.1 65536"), "line 8: port \"65536\""},
      {replace(g, "127.0.0.1 465", "127.0.0.1 4x5"), "line 8: port \"4x5\""},
      {replace(g, "25 starttls", "25"), "line 9: a provider row is: domain host port security"},
      {replace(g, "25 starttls", "25 starttls token x"),
       "line 9: a provider row is: domain host port security [password|token|mechanism]"},
      {replace(g, "25 starttls", "25 starttls oauth"),
       "line 9: login \"oauth\" is not password, token or a login mechanism (SCRAM-SHA-256, LOGIN, PLAIN, "
       "CRAM-MD5, DIGEST-MD5, OAUTHBEARER, XOAUTH2)"},
      {replace(g, "25 starttls", "25 starttls GSSAPI"), "line 9: login \"GSSAPI\" is not password, token or a "
       "login mechanism (SCRAM-SHA-256, LOGIN, PLAIN, CRAM-MD5, DIGEST-MD5, OAUTHBEARER, XOAUTH2)"},
      {replace(g, "25 starttls", "25 starttls XOAUTH2"),
       "the provider row of b.example logs in with a token, but token_command is missing"},
      {replace(g, "25 starttls", "25 starttls token"),
       "the provider row of b.example logs in with a token, but token_command is missing"},
      {g + "token_command =\n", "line 12: token_command is empty"},
      {g + "token_command = a\ntoken_command = b\n", "line 13: token_command is given twice"},
      {replace(g, "25 starttls", "25 ssl"), "line 9: security \"ssl\" is not starttls or implicit_tls"},
      {replace(g, "25 starttls", "25 plain"), "line 9: security \"plain\" would send the password unencrypted"},
      {g + "provider = e.example e 25 starttls\n", "line 12: more than 4 provider rows"},
      {replace(g, "provider = d.example   smtp.d.example 465 implicit_tls\n", ""),
       "expected 4 provider rows, found 3"},
      {replace(g, "account_login = me@example.org\n", ""), "account_login is missing"},
      {replace(g, "password_command = secret-tool lookup service plenwick", "password_command ="),
       "line 3: password_command is empty"},
      {replace(g, "me@example.org\npassword", "m\xe9@example.org\npassword"),
       "line 2: account_login is not valid UTF-8"},
      {replace(g, "me@example.org\npassword", std::string(1024, 'l') + "\npassword"),
       "line 2: account_login is longer than 1023 characters"},
      {replace(g, "me@example.org\npassword", "me\x01@example.org\npassword"),
       "line 2: control characters are not allowed"},
      {"", "account_login is missing"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_support_settings(c.text, error)) << c.message;
    // Looks for the message within the error, because some cases give only its beginning, as with
    // port "65536".
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
  }
}

TEST(SupportSettingsFile, ErrorsNameTheFile) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(load_support_settings(dir.file("none.conf"), error));
  EXPECT_EQ(error, dir.file("none.conf") + ": the file does not exist");
  // The path exists but is a folder, which gets a message of its own instead of the one for a
  // missing file.
  EXPECT_FALSE(load_support_settings(dir.path(), error));
  EXPECT_EQ(error, dir.path().string() + ": not a regular file");
  write_file(dir.file("bad.conf"), "oops\n");
  EXPECT_FALSE(load_support_settings(dir.file("bad.conf"), error));
  EXPECT_EQ(error, dir.file("bad.conf") + ": line 1: expected \"name = value\"");
  // 64 KiB are 65536 bytes, so 70000 is over the limit.
  write_file(dir.file("big.conf"), std::string(70000, '#'));
  EXPECT_FALSE(load_support_settings(dir.file("big.conf"), error));
  EXPECT_EQ(error, dir.file("big.conf") + ": the file is larger than 64 KiB");
}

TEST(SupportSettingsFile, ExampleIsInstalledOnceIntoAPrivateFolder) {
  TempDir dir;
  // Neither cfg nor plenwick exists yet, so installing has to create both.
  const auto path = dir.path() / "cfg" / "plenwick" / "support-mail.conf";
  std::string error;
  EXPECT_EQ(install_if_missing(path, example_support_settings(), error), InstallOutcome::installed);
  EXPECT_EQ(read_file(path), example_support_settings());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(load_support_settings(path, error)) << error;

  // A second install must leave the user's text as it is, even though it would not parse as
  // settings.
  write_file(path, "edited by the user\n");
  EXPECT_EQ(install_if_missing(path, example_support_settings(), error),
            InstallOutcome::already_there);
  EXPECT_EQ(read_file(path), "edited by the user\n");
  // A single entry in the folder shows that neither install left a helper file beside the
  // settings.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(SupportSettingsFile, FolderThatCannotBeMadeIsReportedWithItsName) {
  TempDir dir;
  // A regular file occupies the folder's name, so creating the folder has to fail.
  write_file(dir.file("plenwick"), "a file where the folder belongs");
  std::string error;
  EXPECT_EQ(install_if_missing(dir.path() / "plenwick" / "support-mail.conf", "x", error),
            InstallOutcome::failed);
  // rfind with position 0 matches only at the start, so the message must begin with the folder's
  // path while the reason after it stays open.
  EXPECT_EQ(error.rfind(dir.file("plenwick") + ": cannot create the folder", 0), 0u) << error;
}

}  // namespace
}  // namespace plenwick::support

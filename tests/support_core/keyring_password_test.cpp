// The support password from the desktop keyring when the settings name no
// password_command: the lookup's attributes, its failures and the command
// winning when set, through the lookup seam; and libsecret itself failing
// cleanly when no keyring can be reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "mail/support_core/keyring_password.h"

namespace plenwick::support {
namespace {

struct FakeKeyring {
  KeyringResult result = KeyringResult::found;
  std::string secret = "s3cret pw";
  std::string reason;
  int asked = 0;
  std::string service, account;

  KeyringLookup lookup() {
    return [this](const std::string& s, const std::string& a, SecretText& password, std::string& error) {
      ++asked;
      service = s;
      account = a;
      if (result == KeyringResult::found) password.buffer() = secret;
      if (result == KeyringResult::failed) error = reason;
      return result;
    };
  }
};

SupportMailSettings account(std::string command = "") {
  SupportMailSettings s;
  s.account_login = "help@example.org";
  s.password_command = std::move(command);
  return s;
}

TEST(KeyringPassword, WithoutACommandTheKeyringItemOfTheAccountIsUsed) {
  FakeKeyring keyring;
  SecretText password;
  std::string error;
  ASSERT_TRUE(fetch_account_password(account(), password, error, default_password_timeout, keyring.lookup()))
      << error;
  EXPECT_EQ(password.text(), "s3cret pw");
  EXPECT_EQ(keyring.asked, 1);
  EXPECT_EQ(keyring.service, "plenwick-support");
  EXPECT_EQ(keyring.account, "help@example.org");
}

TEST(KeyringPassword, ACommandWinsAndTheKeyringIsNotAsked) {
  FakeKeyring keyring;
  SecretText password;
  std::string error;
  ASSERT_TRUE(fetch_account_password(account("printf from-command"), password, error, default_password_timeout,
                                     keyring.lookup()))
      << error;
  EXPECT_EQ(password.text(), "from-command");
  EXPECT_EQ(keyring.asked, 0);

  // A failing command is reported as such, with no fallback to the keyring.
  EXPECT_FALSE(fetch_account_password(account("false"), password, error, default_password_timeout,
                                      keyring.lookup()));
  EXPECT_NE(error.find("password command \"false\""), std::string::npos) << error;
  EXPECT_EQ(keyring.asked, 0);
}

TEST(KeyringPassword, NoPasswordTellsHowToStoreOne) {
  struct Case {
    KeyringResult result;
    std::string secret, reason, expected;
  };
  const Case cases[] = {
      {KeyringResult::not_found, "", "",
       "the desktop keyring holds no password for service plenwick-support, account help@example.org"},
      {KeyringResult::found, "", "", "the desktop keyring holds an empty password for account help@example.org"},
      {KeyringResult::failed, "", "Cannot autolaunch D-Bus", "the desktop keyring cannot be read (Cannot autolaunch D-Bus)"},
  };
  for (const Case& c : cases) {
    FakeKeyring keyring;
    keyring.result = c.result;
    keyring.secret = c.secret;
    keyring.reason = c.reason;
    SecretText password;
    password.buffer() = "stale";
    std::string error;
    EXPECT_FALSE(fetch_account_password(account(), password, error, default_password_timeout, keyring.lookup()));
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    EXPECT_NE(error.find("secret-tool store --label=\"Plenwick support\" service plenwick-support account "
                         "help@example.org"),
              std::string::npos)
        << error;
    EXPECT_EQ(password.text(), "");
  }
}

// The settings file may leave password_command out: the keyring is asked.
TEST(KeyringPassword, SettingsWithoutACommandAreComplete) {
  std::string text = example_support_settings();
  ASSERT_EQ(text.find("\npassword_command"), std::string::npos) << "the example asks the keyring";
  std::string error;
  const auto settings = parse_support_settings(text, error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->password_command, "");
  EXPECT_FALSE(parse_support_settings(text + "password_command =\n", error));
  EXPECT_EQ(error, "line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
                       ": password_command is empty");
}

// libsecret with no session bus to reach: a failure with a reason, at once.
TEST(KeyringPassword, LibsecretWithoutASessionBusFailsCleanly) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plenwick-test-bus", 1);
  ::unsetenv("DISPLAY");
  SecretText password;
  std::string reason;
  const KeyringResult result = libsecret_lookup()("plenwick-support", "help@example.org", password, reason);
  EXPECT_EQ(result, KeyringResult::failed);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(password.text(), "");
}

}  // namespace
}  // namespace plenwick::support

namespace plenwick::support {
namespace {

// Run by keyring_daemon_check.sh inside a private keyring session that holds
// the item for help@example.org; skipped anywhere else.
TEST(KeyringDaemon, FindsTheStoredItemByServiceAndAccount) {
  const char* stored = std::getenv("PLENWICK_KEYRING_PASSWORD");
  if (!stored) GTEST_SKIP() << "needs the private keyring of keyring_daemon_check.sh";
  SecretText password;
  std::string error;
  ASSERT_TRUE(fetch_account_password(account(), password, error)) << error;
  EXPECT_EQ(password.text(), stored) << "the bytes come back unchanged";

  SupportMailSettings other = account();
  other.account_login = "someone-else@example.org";
  EXPECT_FALSE(fetch_account_password(other, password, error));
  EXPECT_NE(error.find("holds no password for service plenwick-support, account someone-else@example.org"),
            std::string::npos)
      << error;
  EXPECT_EQ(libsecret_lookup()("another-service", "help@example.org", password, error), KeyringResult::not_found);

  // A password command still wins over the stored item.
  ASSERT_TRUE(fetch_account_password(account("printf from-command"), password, error)) << error;
  EXPECT_EQ(password.text(), "from-command");
}

}  // namespace
}  // namespace plenwick::support

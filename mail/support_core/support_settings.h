// The support mail settings: the account, its addresses and the mail
// providers, read from a plain commented text file in the user's
// configuration folder. The password is not among them: the file names a
// command whose standard output is the password (see password_command.h),
// and, for a provider that logs in with an OAuth 2.0 access token instead,
// a command whose output is the token.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mail/smtp.h"

#include "base/user_folders.h"

namespace plenwick::support {

using plenwick::SecurityMode;

// How the account logs in at a provider: with its password, or with an
// access token (for providers that refuse passwords).
enum class ProviderLogin { password, token };

// One mail provider: its mail domain, its SMTP server, port, security and
// way of logging in. The row's last word is "password" or "token", or the
// name of one login mechanism (smtp_password_mechanisms: the password;
// smtp_token_mechanisms: the token), which is then the only one used.
struct ProviderRow {
  std::string domain;
  std::string host;
  std::uint16_t port = 0;
  SecurityMode security = SecurityMode::implicit_tls;
  ProviderLogin login = ProviderLogin::password;
  std::string mechanism = {};  // in capitals; empty: the first the server offers
};

inline constexpr std::size_t provider_row_count = 4;
inline constexpr const char* default_display_name = "Plenwick support ";

// Texts are 8-bit, converted as for the SMTP client (mail_text.h).
struct SupportMailSettings {
  std::string account_login;
  std::string display_name = default_display_name;
  std::string reply_to_address;
  std::string from_address;
  std::string support_address;
  std::string password_command;  // the command line as written, not split
  std::string token_command;     // likewise; needed when a row logs in with a token
  std::vector<ProviderRow> providers;  // provider_row_count rows, in file order
};

using plenwick::EnvLookup;
using plenwick::process_environment;

// $XDG_CONFIG_HOME/plenwick/support-mail.conf when XDG_CONFIG_HOME is an
// absolute path, else $HOME/.config/plenwick/support-mail.conf. Empty, with
// `error` set, when neither variable gives a folder.
std::filesystem::path support_settings_path(const EnvLookup& env, std::string& error);

// The commented example that ships with the program.
const std::string& example_support_settings();

enum class InstallOutcome { already_there, installed, failed };

// Writes `content` to `path` unless a file is there already, creating the
// folder (mode 0700) on the way. The file (mode 0600) appears whole or not
// at all; an existing file is never replaced.
InstallOutcome install_if_missing(const std::filesystem::path& path, const std::string& content,
                                  std::string& error);

// Parses settings text. On failure returns none and sets `error` to
// "line N: <problem>" or the missing setting.
std::optional<SupportMailSettings> parse_support_settings(const std::string& text,
                                                          std::string& error);

// Reads and parses the file. Errors name the file and the problem.
std::optional<SupportMailSettings> load_support_settings(const std::filesystem::path& path,
                                                         std::string& error);

}  // namespace plenwick::support

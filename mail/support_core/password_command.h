// The mail account's password comes from a command named in the settings
// (for example one that asks the desktop keyring), and so does the access
// token of a provider that logs in with a token (token_command, for example
// a helper that refreshes an OAuth 2.0 token). The command runs without a
// shell; its standard output, less one trailing line break, is the secret.
// The secret is kept in a SecretText, which wipes its bytes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plenwick::support {

// A secret held in memory that never grows (so no stray copies are left
// behind by reallocation) and is wiped when cleared or destroyed.
class SecretText {
 public:
  // Room for the access tokens of providers whose tokens run to many
  // kilobytes.
  static constexpr std::size_t capacity = 16384;

  SecretText();
  ~SecretText();
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  const std::string& text() const { return text_; }
  // Writable access for code that fills the secret in place; it must stay
  // within `capacity`.
  std::string& buffer() { return text_; }
  void clear();

 private:
  std::string text_;
};

// Which secret a command prints, for its messages.
struct SecretKind {
  const char* command;  // "password command"
  const char* secret;   // "password"
};
inline constexpr SecretKind password_secret{"password command", "password"};
inline constexpr SecretKind token_secret{"token command", "access token"};

// Splits a command line into its arguments: blanks separate them, '...'
// keeps its text as it stands, "..." keeps it with \" and \\ as escapes, and
// a backslash outside quotes keeps the next character. Nothing is expanded.
// None, with `error` set, for an unterminated quote or an empty line.
std::optional<std::vector<std::string>> split_command_line(std::string_view line,
                                                           std::string& error,
                                                           const SecretKind& kind = password_secret);

inline constexpr std::chrono::milliseconds default_password_timeout{120000};

// Runs the command (searched in PATH, standard input from /dev/null) and
// stores its output in `password`. False, with `error` describing the
// failure (never the output), when the command cannot start, fails, is
// ended by a signal, outlasts `timeout`, prints nothing or prints more than
// SecretText::capacity bytes, or when `given_up` turns true while it runs
// (the command is then stopped; checked every 100 ms).
bool run_password_command(const std::vector<std::string>& arguments, SecretText& password,
                          std::string& error,
                          std::chrono::milliseconds timeout = default_password_timeout,
                          const std::function<bool()>& given_up = {});

// The same for any secret; its messages name `kind`.
bool run_secret_command(const std::vector<std::string>& arguments, SecretText& secret,
                        std::string& error, std::chrono::milliseconds timeout,
                        const std::function<bool()>& given_up, const SecretKind& kind);

// Splits `command_line` (token_command) and runs it for the access token.
bool run_token_command(std::string_view command_line, SecretText& token, std::string& error,
                       std::chrono::milliseconds timeout = default_password_timeout,
                       const std::function<bool()>& given_up = {});

}  // namespace plenwick::support

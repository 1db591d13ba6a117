// The mail account's password comes from a command named in the settings
// (for example one that asks the desktop keyring). The command runs without
// a shell; its standard output, less one trailing line break, is the
// password. The password is kept in a SecretText, which wipes its bytes.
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
  static constexpr std::size_t capacity = 4096;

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

// Splits a command line into its arguments: blanks separate them, '...'
// keeps its text as it stands, "..." keeps it with \" and \\ as escapes, and
// a backslash outside quotes keeps the next character. Nothing is expanded.
// None, with `error` set, for an unterminated quote or an empty line.
std::optional<std::vector<std::string>> split_command_line(std::string_view line,
                                                           std::string& error);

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

}  // namespace plenwick::support

/*
 * Runs real commands to check how a password or token is fetched from a helper program. A command
 * line is split into arguments, the program is started with them, and what it prints becomes the
 * secret unless it fails, prints nothing or too much, hangs, or is no longer wanted. Each of those
 * endings has its own message, compared here word for word. The tests need the usual Unix tools,
 * such as printf, sh, sleep and head.
 */
#include "mail/support_core/password_command.h"

#include <gtest/gtest.h>

namespace plenwick::support {
namespace {

using namespace std::chrono_literals;

// No shell takes part: $HOME, backticks and the semicolon arrive as plain characters. A backslash
// outside quotes keeps the next blank in the word, inside double quotes it escapes a quote or
// another backslash, and '' gives an empty argument instead of none.
TEST(CommandLine, SplitsOnBlanksWithQuotesAndNoExpansion) {
  struct Case {
    const char* line;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"secret-tool lookup service plenwick", {"secret-tool", "lookup", "service", "plenwick"}},
      {"  a\t b  ", {"a", "b"}},
      {"pass 'my account' \"x \\\"y\\\" \\\\ z\"", {"pass", "my account", "x \"y\" \\ z"}},
      {"echo $HOME `id` ; rm -rf /", {"echo", "$HOME", "`id`", ";", "rm", "-rf", "/"}},
      {"a\\ b ''", {"a b", ""}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto arguments = split_command_line(c.line, error);
    ASSERT_TRUE(arguments) << c.line << ": " << error;
    EXPECT_EQ(*arguments, c.arguments) << c.line;
  }
  // A line without a word is refused like one with an open quote, so a successful split has at
  // least one argument to start.
  for (const char* bad : {"", "   ", "a 'b", "a \"b"}) {
    std::string error;
    EXPECT_FALSE(split_command_line(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

// What one run left behind, with the password copied out because the SecretText ends with run().
struct Outcome {
  bool ok = false;
  std::string password;
  std::string error;
};

// The 10 s default is only a ceiling for commands that end by themselves; tests of the timeout
// pass a shorter one.
Outcome run(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout = 10s) {
  SecretText secret;
  Outcome r;
  r.ok = run_password_command(arguments, secret, r.error, timeout);
  r.password = secret.text();
  return r;
}

// Just one line break is taken off, LF or CR LF: "two\n\n" keeps its first one, and blanks around
// the password stay. The doubled backslashes reach printf as written, and printf itself turns them
// into line breaks.
TEST(PasswordCommand, OutputLessOneTrailingLineBreakIsThePassword) {
  struct Case {
    std::vector<std::string> command;
    std::string password;
  };
  const Case cases[] = {
      {{"printf", "s3cret\\n"}, "s3cret"},
      {{"printf", "no-newline"}, "no-newline"},
      {{"printf", "crlf\\r\\n"}, "crlf"},
      {{"printf", "two\\n\\n"}, "two\n"},
      {{"printf", "  spaced \\n"}, "  spaced "},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.command);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.password, c.password);
  }
}

// Standard error may appear in the message, standard output may not: the first sh case prints
// topsecret on one and its reason on the other. Output that is empty once its line break is gone
// counts as a failure too, even with exit status 0. The head case prints 16385 bytes, one past the
// limit.
TEST(PasswordCommand, FailuresAreReportedWithoutTheOutput) {
  struct Case {
    std::vector<std::string> command;
    std::string message;
  };
  const Case cases[] = {
      {{"false"}, "password command \"false\" failed with exit status 1"},
      {{"sh", "-c", "printf topsecret; echo 'No such secret' >&2; exit 3"},
       "password command \"sh\" failed with exit status 3: No such secret"},
      {{"/nonexistent/keyring-helper"},
       "password command \"/nonexistent/keyring-helper\" cannot be started: No such file or directory"},
      {{"printf", ""}, "password command \"printf\" printed no password"},
      {{"printf", "\\n"}, "password command \"printf\" printed no password"},
      {{"cat"}, "password command \"cat\" printed no password"},  // standard input is empty
      {{"head", "-c", "16385", "/dev/zero"}, "password command \"head\" printed more than 16384 bytes"},
      {{"sh", "-c", "kill -9 $$"}, "password command \"sh\" was ended by signal 9"},
  };
  for (const auto& c : cases) {
    const Outcome r = run(c.command);
    EXPECT_FALSE(r.ok);
    // Partial output of a failed command must not be left as a password; the first sh case has
    // printed some before it exits.
    EXPECT_TRUE(r.password.empty());
    EXPECT_EQ(r.error, c.message);
    EXPECT_EQ(r.error.find("topsecret"), std::string::npos);
  }
}

TEST(PasswordCommand, ACommandThatHangsIsStoppedAtTheTimeout) {
  const auto start = std::chrono::steady_clock::now();
  const Outcome r = run({"sleep", "30"}, 300ms);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "password command \"sleep\" did not finish within 300 ms and was stopped");
  // Well below the 30 s of sleep, so the call cannot have waited for the command to end by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(PasswordCommand, ACommandNoLongerNeededIsStoppedAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  SecretText password;
  std::string error;
  // The last argument is asked while the command runs and turns true after 200 ms. The 60 s
  // timeout lies beyond the command's own 30 s, so it cannot be what ends the run.
  const bool ok = run_password_command({"sleep", "30"}, password, error, 60s,
                                       [&] { return std::chrono::steady_clock::now() - start > 200ms; });
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "password command \"sleep\" was stopped: the password is no longer needed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// token_command runs the same way; its messages speak of the token.
TEST(TokenCommand, OutputIsTheTokenAndFailuresNameTheTokenCommand) {
  // One token object serves the whole test: it is filled by the first call, so the first failure
  // below also shows that old contents are cleared.
  SecretText token;
  std::string error;
  EXPECT_TRUE(run_token_command("printf 'ya29.tok-123\\n'", token, error, 10s)) << error;
  EXPECT_EQ(token.text(), "ya29.tok-123");

  struct Case {
    const char* command_line;
    std::string message;
  };
  // The last two lines fail while being split, before there is a program to name, so their
  // messages speak of the token command alone.
  const Case cases[] = {
      {"sh -c \"echo 'refresh token expired' >&2; exit 2\"",
       "token command \"sh\" failed with exit status 2: refresh token expired"},
      {"printf ''", "token command \"printf\" printed no access token"},
      {"helper 'unterminated", "the token command has an unterminated ' quote"},
      {"  ", "the token command is empty"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(run_token_command(c.command_line, token, error, 10s)) << c.command_line;
    EXPECT_TRUE(token.text().empty());
    EXPECT_EQ(error, c.message);
  }
  // The answer is true from the start, so the command is given up without waiting for the 10 s.
  EXPECT_FALSE(run_token_command("sleep 30", token, error, 10s, [] { return true; }));
  EXPECT_EQ(error, "token command \"sleep\" was stopped: the access token is no longer needed");
}

TEST(SecretText, ClearWipesTheWholeBuffer) {
  SecretText secret;
  secret.buffer() = "hunter2";
  // Kept from before clear(), to tell a buffer wiped in place from one swapped for another.
  const char* data = secret.text().data();
  secret.clear();
  EXPECT_TRUE(secret.text().empty());
  EXPECT_EQ(secret.text().data(), data);  // same storage, never reallocated
  EXPECT_EQ(std::string(data, 7), std::string(7, '\0'));
}

}  // namespace
}  // namespace plenwick::support

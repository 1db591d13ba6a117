/*
 * Runs a configured program without a shell and captures its standard output as a secret. The
 * password and token entry points both end in run_secret_command, which opens two pipes, starts
 * the child through spawn, lets collect drain the pipes, then waits for the child and turns the
 * outcome into success or one error text. Output goes straight into the caller's SecretText, whose
 * room is reserved once. Standard error is gathered separately, because its first line may be
 * shown in a message.
 */
#include "mail/support_core/password_command.h"

#include "base/duration_text.h"
#include "base/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace plenwick::support {
namespace {

// Limits what is kept of standard error, not what is read: the surplus is still drained, so a
// talkative program does not block on a full pipe.
constexpr std::size_t max_error_text = 512;

// Owns both ends of a pipe. The value -1 marks an end that is closed or was never opened, which
// makes closing repeatable. Pass it by reference: a copy would close the same descriptors a second
// time.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    // The flag is set as the pipe is created, so a program started from another thread at that
    // moment cannot inherit the ends. An inherited write end would hold back the end of the
    // output.
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  bool ok() const { return read_end >= 0; }
  void close_read() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  int read_end = -1;
  int write_end = -1;
};

// Starts the command with its standard output and error on the pipes.
int spawn(const std::vector<std::string>& arguments, Pipe& out, Pipe& err, pid_t& pid) {
  const int rc = start_program(arguments, pid, out.write_end, err.write_end);
  // The parent gives up its write ends whether or not the start worked. While it held one, the
  // pipe would never report its end and collect would run into the timeout.
  out.close_write();
  err.close_write();
  return rc;
}

// The value done means only that both pipes reached their end; the exit status is judged
// afterwards.
enum class Collected { done, timed_out, too_long, unreadable, given_up };

// Reads both pipes until both are closed, the deadline passes or the output
// outgrows the secret's room.
Collected collect(Pipe& out, Pipe& err, SecretText& output, std::string& messages,
                  std::chrono::milliseconds timeout, const std::function<bool()>& given_up) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char chunk[512];
  Collected result = Collected::done;
  while (out.read_end >= 0 || err.read_end >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result = Collected::timed_out;
      break;
    }
    if (given_up && given_up()) {
      result = Collected::given_up;
      break;
    }
    // A closed end is -1, which poll ignores and reports with revents 0, so one pipe can finish
    // before the other.
    pollfd fds[2] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
    // Short waits let the loop ask given_up regularly: with 250 ms left, a silent program is
    // waited for in steps of 100, 100 and about 50 ms.
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (ready < 0 && errno != EINTR) {
      result = Collected::unreadable;
      break;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Events other than POLLIN count too. After a hang-up, read delivers what remains and then
      // 0, which is how the end is noticed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      Pipe& pipe = i == 0 ? out : err;
      // A failed read of the output is not its end: the secret may be cut.
      if (n < 0 && i == 0) {
        result = Collected::unreadable;
        break;
      }
      // A failed read of standard error also lands here; it costs only the detail in a message, so
      // the run goes on.
      if (n <= 0) {
        pipe.close_read();
        continue;
      }
      const auto count = static_cast<std::size_t>(n);
      if (i == 0) {
        std::string& text = output.buffer();
        // Tested before appending, since growth beyond the reserved room would move the secret and
        // leave its old bytes unwiped. With 16000 bytes held, a chunk of 512 makes 16512, more
        // than 16384, and ends the collection.
        if (text.size() + count > SecretText::capacity) {
          result = Collected::too_long;
        } else {
          text.append(chunk, count);
        }
      } else if (messages.size() < max_error_text) {
        messages.append(chunk, std::min(count, max_error_text - messages.size()));
      }
    }
    // The inner loop's break does not leave the outer loop, so the result is tested again here.
    if (result == Collected::too_long || result == Collected::unreadable) break;
  }
  // The last chunk may still hold part of the secret. The loop leaves by break rather than return
  // so that this wipe is reached.
  explicit_bzero(chunk, sizeof chunk);
  return result;
}

std::string first_line(const std::string& text) {
  const auto end = text.find_first_of("\r\n");
  return text.substr(0, end);
}

// Takes off one LF or CR LF and zeroes the removed bytes: "pw" CR LF becomes "pw", while "pw" LF
// LF keeps one LF. A lone CR stays.
void strip_one_line_break(std::string& text) {
  if (!text.empty() && text.back() == '\n') {
    text.back() = '\0';
    text.pop_back();
    if (!text.empty() && text.back() == '\r') {
      text.back() = '\0';
      text.pop_back();
    }
  }
}

}  // namespace

SecretText::SecretText() { text_.reserve(capacity); }

SecretText::~SecretText() { clear(); }

void SecretText::clear() {
  // Stretching the string over its whole capacity brings bytes left behind by longer, earlier
  // contents under the wipe. It needs no reallocation.
  text_.resize(text_.capacity());
  explicit_bzero(text_.data(), text_.size());
  text_.clear();
}

std::optional<std::vector<std::string>> split_command_line(std::string_view line,
                                                           std::string& error,
                                                           const SecretKind& kind) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_argument) arguments.push_back(std::move(current));
      current.clear();
      in_argument = false;
      continue;
    }
    // Set before the character is examined, so that an empty pair of quotes still yields an
    // argument, though an empty one.
    in_argument = true;
    if (c == '\'') {
      const auto close = line.find('\'', i + 1);
      if (close == std::string_view::npos) {
        error = std::string("the ") + kind.command + " has an unterminated ' quote";
        return std::nullopt;
      }
      current.append(line.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // Before other characters the backslash is kept, so "a\n" in double quotes stays a,
        // backslash, n.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
          ++i;
        }
        current.push_back(line[i]);
      }
      if (i >= line.size()) {
        error = std::string("the ") + kind.command + " has an unterminated \" quote";
        return std::nullopt;
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      current.push_back(line[++i]);
    } else {
      current.push_back(c);
    }
  }
  if (in_argument) arguments.push_back(std::move(current));
  if (arguments.empty()) {
    error = std::string("the ") + kind.command + " is empty";
    return std::nullopt;
  }
  return arguments;
}

bool run_password_command(const std::vector<std::string>& arguments, SecretText& password,
                          std::string& error, std::chrono::milliseconds timeout,
                          const std::function<bool()>& given_up) {
  return run_secret_command(arguments, password, error, timeout, given_up, password_secret);
}

bool run_token_command(std::string_view command_line, SecretText& token, std::string& error,
                       std::chrono::milliseconds timeout, const std::function<bool()>& given_up) {
  // Cleared here as well, because a line that cannot be split returns before run_secret_command
  // would clear it.
  token.clear();
  const auto arguments = split_command_line(command_line, error, token_secret);
  return arguments && run_secret_command(*arguments, token, error, timeout, given_up, token_secret);
}

bool run_secret_command(const std::vector<std::string>& arguments, SecretText& secret,
                        std::string& error, std::chrono::milliseconds timeout,
                        const std::function<bool()>& given_up, const SecretKind& kind) {
  secret.clear();
  // A command line of just '' splits into one empty argument, so the program name is checked too.
  if (arguments.empty() || arguments.front().empty()) {
    error = std::string("the ") + kind.command + " is empty";
    return false;
  }
  const std::string name = std::string(kind.command) + " \"" + arguments.front() + "\"";
  Pipe out, err;
  if (!out.ok() || !err.ok()) {
    error = name + " cannot be started: " + std::strerror(errno);
    return false;
  }
  pid_t pid = 0;
  if (const int rc = spawn(arguments, out, err, pid); rc != 0) {
    error = name + " cannot be started: " + std::strerror(rc);
    return false;
  }
  std::string messages;
  const Collected collected = collect(out, err, secret, messages, timeout, given_up);
  // The kill must precede the wait, which would otherwise block on a program that is still
  // running.
  if (collected != Collected::done) kill(pid, SIGKILL);
  const int status = wait_for_program(pid);

  // What collect reported is judged before the status; otherwise a program killed above would be
  // described as ended by a signal.
  if (collected == Collected::timed_out) {
    error = name + " did not finish within " + duration_text(timeout) + " and was stopped";
  } else if (collected == Collected::given_up) {
    error = name + " was stopped: the " + kind.secret + " is no longer needed";
  } else if (collected == Collected::unreadable) {
    error = name + ": its output cannot be read";
  } else if (collected == Collected::too_long) {
    error = name + " printed more than " + std::to_string(SecretText::capacity) + " bytes";
  } else if (WIFSIGNALED(status)) {
    error = name + " was ended by signal " + std::to_string(WTERMSIG(status));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    error = name + " failed with exit status " + std::to_string(WEXITSTATUS(status));
    if (const std::string detail = first_line(messages); !detail.empty()) error += ": " + detail;
  } else {
    strip_one_line_break(secret.buffer());
    if (!secret.text().empty()) return true;
    error = name + " printed no " + kind.secret;
  }
  secret.clear();
  return false;
}

}  // namespace plenwick::support

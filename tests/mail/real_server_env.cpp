/*
 * Gives mail tests access to a running server: load reads its settings from an env file, and the
 * waiting methods poll its mail folder and log until some text turns up or time runs out. A test
 * takes log_size before it acts and passes it on as the offset, so earlier log entries are left
 * out. The free functions at the end reduce a stored message to a form that can be compared with
 * what was sent.
 */
#include "tests/mail/real_server_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace plenwick::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds poll_interval{100};
constexpr std::string_view prefix = "PLENWICK_MAIL_";

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> find_message(const fs::path& folder, const std::string& needle) {
  // With an error_code, a folder that cannot be opened gives an empty iteration, so the caller
  // sees "not found yet" and can go on polling.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string text = read_file(entry.path());
    if (text.find(needle) != std::string::npos) return text;
  }
  return std::nullopt;
}

bool is_delivery_header(const std::string& line) {
  for (const char* name : {"Return-Path:", "X-Original-To:", "Delivered-To:", "Received:"})
    if (line.starts_with(name)) return true;
  return false;
}

}  // namespace

std::optional<MailServer> MailServer::load(std::string& error) {
  const char* dir = std::getenv("PLENWICK_MAIL_DIR");
  if (!dir || !*dir) {
    error = "PLENWICK_MAIL_DIR is not set (run through ctest, which starts the server)";
    return std::nullopt;
  }
  const fs::path env_file = fs::path(dir) / "env";
  std::ifstream in(env_file);
  if (!in) {
    error = "cannot read " + env_file.string() + " (is scripts/mail-server running?)";
    return std::nullopt;
  }
  MailServer server;
  std::string line;
  while (std::getline(in, line)) {
    // The split is at the first equals sign, so a value may contain more of them:
    // PLENWICK_MAIL_LOGIN=a=b stores a=b under LOGIN. Other lines are skipped, and a repeated key
    // keeps its last value.
    const auto equals = line.find('=');
    if (!line.starts_with(prefix) || equals == std::string::npos) continue;
    server.settings_[line.substr(prefix.size(), equals - prefix.size())] = line.substr(equals + 1);
  }
  // These keys are checked for presence here, not for content. Any other setting is checked when
  // get asks for it, and get throws if it is missing.
  for (const char* key : {"HOST", "LOGIN", "PASSWORD", "SENDER", "RECIPIENT", "MAILDIR", "LOG", "TLS_PORT"}) {
    if (!server.settings_.contains(key)) {
      error = env_file.string() + " lacks PLENWICK_MAIL_" + key;
      return std::nullopt;
    }
  }
  return server;
}

const std::string& MailServer::get(const std::string& key) const {
  const auto found = settings_.find(key);
  if (found == settings_.end()) throw std::runtime_error("no mail server setting " + key);
  return found->second;
}

// The service name is the key without its suffix, so "TLS" reads TLS_PORT. Text that does not
// start with a number makes stoul throw.
std::uint16_t MailServer::port(const std::string& service) const {
  return static_cast<std::uint16_t>(std::stoul(get(service + "_PORT")));
}

std::optional<std::string> MailServer::wait_for_message(const std::string& needle,
                                                        std::chrono::milliseconds timeout) const {
  // In a Maildir, finished deliveries appear in "new", so a message found there is complete.
  const fs::path folder = fs::path(get("MAILDIR")) / "new";
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto message = find_message(folder, needle)) return message;
    // The deadline is tested after the search, so even a zero timeout looks once.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(poll_interval);
  }
}

std::string MailServer::log_since(std::uintmax_t offset) const {
  const std::string log = read_file(get("LOG"));
  // An offset at or past the end gives an empty string; substr would throw for one past the end.
  return offset < log.size() ? log.substr(offset) : std::string();
}

std::uintmax_t MailServer::log_size() const {
  std::error_code error;
  const auto size = fs::file_size(get("LOG"), error);
  // A log that cannot be measured counts as size 0, so a later log_since starts at its beginning.
  return error ? 0 : size;
}

std::optional<std::string> MailServer::wait_for_log(std::uintmax_t offset, const std::string& needle,
                                                    std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::string part = log_since(offset);
    // The result is all text since the offset, not just the line with the needle, so callers can
    // look for other entries in it.
    if (part.find(needle) != std::string::npos) return part;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(poll_interval);
  }
}

std::string without_delivery_headers(const std::string& message) {
  // The server's lines come first; a line that begins with white space
  // continues the header before it.
  std::size_t position = 0;
  while (position < message.size()) {
    const std::size_t end = message.find('\n', position);
    if (end == std::string::npos) break;
    const std::string line = message.substr(position, end - position);
    const bool continues = position > 0 && (line.starts_with(' ') || line.starts_with('\t'));
    // The loop stops at the first header that is not the server's, so a continuation line seen
    // here belongs to a header already dropped.
    if (!continues && !is_delivery_header(line)) break;
    position = end + 1;
  }
  return message.substr(position);
}

// Takes the id from the topmost Received header: "Received: by host id ABC12; ..." gives ABC12.
// Without the header or the marker the result is empty, and without an end character the id runs
// to the end of the message.
std::string queue_id_of(const std::string& message) {
  const std::string marker = " id ";
  const auto received = message.find("Received:");
  if (received == std::string::npos) return {};
  const auto start = message.find(marker, received);
  if (start == std::string::npos) return {};
  const auto id_start = start + marker.size();
  const auto id_end = message.find_first_of(";\n ", id_start);
  return message.substr(id_start, id_end - id_start);
}

std::string as_stored(std::string text) {
  std::string stored;
  stored.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR is dropped just before an LF, and a lone one stays: "a\r\nb\rc" becomes "a\nb\rc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    stored += text[i];
  }
  return stored;
}

}  // namespace plenwick::test

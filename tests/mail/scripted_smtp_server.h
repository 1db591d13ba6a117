// A scripted SMTP peer for the client tests: listens on 127.0.0.1 (an
// ephemeral port), plays a fixed script on its own thread and records every
// line the client sends. After the script it keeps reading until the client
// closes, so lines the client should not have sent (a QUIT) are recorded too.
#pragma once

#include <openssl/types.h>
#include <sys/socket.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plenwick::testing_smtp {

struct Action {
  enum class Kind { send, expect, data, start_tls, close, accept, pause };
  Kind kind;
  std::string text;
  int milliseconds = 0;
};

// Writes `text` as it stands.
Action send(std::string text);
// Reads one line (up to LF) and records it without its CR LF; a line that
// does not begin with `prefix` is recorded as a failure.
Action expect(std::string prefix);
// Reads message data up to "\r\n.\r\n" and records what came before that
// terminator as one message.
Action data();
// Runs the server side of a TLS handshake on the connection.
Action start_tls();
// Closes the current connection at once.
Action close_connection();
// Waits for the next connection.
Action accept();
Action pause(int milliseconds);

class ScriptedSmtpServer {
 public:
  // `tls_context` (a server context with certificate and key) is needed only
  // by scripts that use start_tls(); the server takes a reference to it.
  explicit ScriptedSmtpServer(std::vector<Action> script, SSL_CTX* tls_context = nullptr);
  ~ScriptedSmtpServer();
  ScriptedSmtpServer(const ScriptedSmtpServer&) = delete;
  ScriptedSmtpServer& operator=(const ScriptedSmtpServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Waits until the script has run and the client has closed.
  void finish();

  // Valid after finish().
  const std::vector<std::string>& lines() const { return lines_; }
  const std::vector<std::string>& messages() const { return messages_; }
  const std::vector<std::string>& failures() const { return failures_; }
  int connections() const { return connections_; }
  // The name the client sent (SNI) in each TLS handshake, "" for none.
  const std::vector<std::string>& server_names() const { return server_names_; }
  bool saw_line_starting(const std::string& prefix) const;

 private:
  struct Connection;
  void run();
  void play(Connection& connection, const Action& action);

  std::vector<Action> script_;
  SSL_CTX* tls_context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::string> lines_;
  std::vector<std::string> messages_;
  std::vector<std::string> failures_;
  std::vector<std::string> server_names_;
  int connections_ = 0;
};

// A listener whose accept queue is full, so that a further connect neither
// completes nor fails: an address that drops every packet. On 127.0.0.1
// (AF_INET) or ::1 (AF_INET6), at `port` or an ephemeral one.
class StalledListener {
 public:
  explicit StalledListener(int family = AF_INET, std::uint16_t port = 0);
  ~StalledListener();
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  std::uint16_t port_ = 0;
};

// A loopback port that nobody listens on (on 127.0.0.1).
std::uint16_t unused_port();

}  // namespace plenwick::testing_smtp

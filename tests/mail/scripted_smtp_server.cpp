/*
 * Runs a blocking TCP or TLS peer on a background thread that steps through a list of actions and
 * keeps what it reads for the test to examine. The constructor opens the listener before it starts
 * the thread, so clients can connect as soon as it returns; run() then accepts a connection,
 * passes the actions to play() in order and drains what follows. Trouble in a step is appended to
 * failures_ instead of thrown. The thread fills the result vectors without a lock, so a test reads
 * them after finish() has joined it. Separate helpers provide ports that stall or refuse
 * connections.
 */
#include "scripted_smtp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace plenwick::testing_smtp {
namespace {

constexpr int io_timeout_ms = 5000;

// Listens on the loopback address of `family` (AF_INET: 127.0.0.1, AF_INET6:
// ::1 alone) at `port`, 0 for an ephemeral one; `port` becomes the port.
int listen_on_loopback(int backlog, std::uint16_t& port, int family = AF_INET) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    const int only = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(port);
    length = sizeof *v4;
  }
  // getsockname() runs last because with port 0 the kernel picks the number during the bind; it
  // overwrites `address` with the real one.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen");
  }
  port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

// Both a timeout (0) and a poll error (-1) give false. A hang-up counts as readable, and the read
// that follows then reports the end of the stream.
bool wait_readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) > 0;
}

}  // namespace

Action send(std::string text) { return {Action::Kind::send, std::move(text)}; }
Action expect(std::string prefix) { return {Action::Kind::expect, std::move(prefix)}; }
Action data() { return {Action::Kind::data, {}}; }
Action start_tls() { return {Action::Kind::start_tls, {}}; }
Action close_connection() { return {Action::Kind::close, {}}; }
Action accept() { return {Action::Kind::accept, {}}; }
Action pause(int milliseconds) { return {Action::Kind::pause, {}, milliseconds}; }

struct ScriptedSmtpServer::Connection {
  int fd = -1;
  SSL* tls = nullptr;
  // One read may bring several lines; the surplus waits here for the next action.
  std::string pending;  // bytes read but not yet consumed

  ~Connection() { close(); }

  // Can be called repeatedly: the cleared `tls` and `fd` turn a second call, such as the
  // destructor's, into a no-op.
  void close() {
    if (tls) {
      SSL_shutdown(tls);
      SSL_free(tls);
      tls = nullptr;
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // Reads more bytes; false at end of stream, on error or after the timeout.
  bool fill() {
    if (fd < 0) return false;
    char buffer[65536];
    // Bytes that OpenSSL has already decrypted are invisible to poll(), so waiting on the socket
    // while some are pending could time out with data at hand.
    if (!(tls && SSL_pending(tls) > 0) && !wait_readable(fd, io_timeout_ms)) return false;
    const int count = tls ? SSL_read(tls, buffer, sizeof buffer)
                          : static_cast<int>(::recv(fd, buffer, sizeof buffer, 0));
    if (count <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  bool read_until(const std::string& end, std::string& out) {
    std::size_t at;
    std::size_t from = 0;
    while ((at = pending.find(end, from)) == std::string::npos) {
      // The terminator may straddle two reads, so the search resumes end.size() - 1 bytes before
      // the old end: with 100 bytes pending and the 5-byte "\r\n.\r\n" it restarts at 96.
      from = pending.size() >= end.size() ? pending.size() - end.size() + 1 : 0;
      if (!fill()) return false;
    }
    out = pending.substr(0, at);
    pending.erase(0, at + end.size());
    return true;
  }

  void write(const std::string& text) {
    if (fd < 0) return;
    if (tls)
      SSL_write(tls, text.data(), static_cast<int>(text.size()));
    else
      ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }
};

ScriptedSmtpServer::ScriptedSmtpServer(std::vector<Action> script, SSL_CTX* tls_context)
    : script_(std::move(script)), tls_context_(tls_context) {
  if (tls_context_) SSL_CTX_up_ref(tls_context_);
  listener_ = listen_on_loopback(8, port_);
  // Started in the body, when the members are constructed and the listener is open, since run()
  // uses them at once.
  thread_ = std::thread([this] { run(); });
}

ScriptedSmtpServer::~ScriptedSmtpServer() {
  // The join comes first because the thread still uses the listener and the TLS context. It waits
  // for the client to close or fall silent for io_timeout_ms.
  finish();
  if (listener_ >= 0) ::close(listener_);
  if (tls_context_) SSL_CTX_free(tls_context_);
}

void ScriptedSmtpServer::finish() {
  if (thread_.joinable()) thread_.join();
}

bool ScriptedSmtpServer::saw_line_starting(const std::string& prefix) const {
  for (const std::string& line : lines_)
    if (line.starts_with(prefix)) return true;
  return false;
}

void ScriptedSmtpServer::play(Connection& connection, const Action& action) {
  switch (action.kind) {
    case Action::Kind::send:
      connection.write(action.text);
      break;
    case Action::Kind::expect: {
      std::string line;
      // Without a line the connection is closed, so the client sees an end of stream instead of
      // waiting; a line with the wrong prefix is noted and the script goes on.
      if (!connection.read_until("\n", line)) {
        failures_.push_back("no line where \"" + action.text + "\" was expected");
        connection.close();
        break;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
      if (!line.starts_with(action.text))
        failures_.push_back("expected \"" + action.text + "\", got \"" + line + "\"");
      break;
    }
    case Action::Kind::data: {
      std::string message;
      if (!connection.read_until("\r\n.\r\n", message)) {
        failures_.push_back("message data did not end");
        connection.close();
        break;
      }
      messages_.push_back(message);
      break;
    }
    case Action::Kind::start_tls: {
      if (!tls_context_ || connection.fd < 0) {
        failures_.push_back("TLS without a server context");
        break;
      }
      connection.tls = SSL_new(tls_context_);
      SSL_set_fd(connection.tls, connection.fd);
      if (SSL_accept(connection.tls) != 1) {
        // Kept as a line and not as a failure, so a test in which the client rejects the
        // certificate can still require failures() to be empty.
        lines_.push_back("<handshake failed>");
        connection.close();
        break;
      }
      const char* name = SSL_get_servername(connection.tls, TLSEXT_NAMETYPE_host_name);
      server_names_.push_back(name ? name : "");
      break;
    }
    case Action::Kind::close:
      connection.close();
      break;
    case Action::Kind::accept: {
      connection.close();
      if (!wait_readable(listener_, io_timeout_ms)) {
        failures_.push_back("no further connection");
        break;
      }
      connection.fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // Bounds the reads inside SSL_accept() too, which no wait_readable() call precedes.
      timeval timeout{io_timeout_ms / 1000, 0};
      ::setsockopt(connection.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      ::setsockopt(connection.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      ++connections_;
      lines_.push_back("<connect>");
      break;
    }
    case Action::Kind::pause:
      std::this_thread::sleep_for(std::chrono::milliseconds(action.milliseconds));
      break;
  }
}

void ScriptedSmtpServer::run() {
  Connection connection;
  // The first connection is accepted implicitly; accept() in a script means a further one.
  play(connection, accept());
  for (const Action& action : script_) play(connection, action);
  // Whatever the client sends after the script, up to its close.
  std::string line;
  while (connection.read_until("\n", line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(line);
  }
}

StalledListener::StalledListener(int family, std::uint16_t port) : port_(port) {
  listener_ = listen_on_loopback(0, port_, family);
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  // With a backlog of 0 these unaccepted connects overfill the queue. They are non-blocking
  // because those that find it full would otherwise hang here.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    fillers_.push_back(fd);
  }
  // Lets the kernel settle the pending handshakes before a test connects.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

StalledListener::~StalledListener() {
  for (int fd : fillers_) ::close(fd);
  ::close(listener_);
}

// Binds to port 0 to have the kernel choose a number, then closes the socket without having
// listened on it.
std::uint16_t unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace plenwick::testing_smtp

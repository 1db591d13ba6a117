// The TCP connection of the SMTP client: a non-blocking IPv4 socket,
// connect with a bounded wait, and plain-text sends and receives.
#include "mail/smtp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/duration_text.h"
#include "mail/smtp.h"
#include "mail/smtp_tls.h"

namespace plenwick::smtp_detail {

SocketReady wait_for_socket(int fd, bool want_read, bool want_write, std::chrono::milliseconds timeout,
                            const std::atomic<bool>* stop) {
  using clock = std::chrono::steady_clock;
  // With a stop flag the wait is cut into slices, so that the flag is seen.
  constexpr long long slice_ms = 100;
  const auto deadline = clock::now() + timeout;
  pollfd entry{};
  entry.fd = fd;
  entry.events = static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0));
  for (;;) {
    SocketReady ready;
    if (stop && stop->load()) {
      ready.stopped = true;
      return ready;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    long long wait_ms = std::max<long long>(left.count(), 0);
    const bool last_slice = !stop || wait_ms <= slice_ms;
    if (!last_slice) wait_ms = slice_ms;
    const int result = ::poll(&entry, 1, static_cast<int>(wait_ms));
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) throw ECSmtp(109, "poll: " + system_error_text(errno));
    if (result == 0) {
      if (!last_slice) continue;
      ready.timed_out = true;
      return ready;
    }
    const bool trouble = entry.revents & (POLLERR | POLLHUP | POLLNVAL);
    ready.readable = want_read && ((entry.revents & POLLIN) || trouble);
    ready.writable = want_write && ((entry.revents & POLLOUT) || trouble);
    return ready;
  }
}

std::string no_answer_within(std::chrono::milliseconds timeout) { return "no answer within " + duration_text(timeout); }

std::string system_error_text(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

namespace {

std::uint16_t mail_service_port() {
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  if (getservbyname_r("mail", nullptr, &entry, buffer, sizeof buffer, &found) == 0 && found)
    return ntohs(static_cast<std::uint16_t>(found->s_port));
  return 25;
}

// A dotted IPv4 address is taken as it stands; anything else is looked up.
// On failure `reason` holds the resolver's message.
bool resolve_ipv4(const std::string& host, in_addr& address, std::string& reason) {
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
  if (host.empty()) {
    reason = "no server host is set";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) {
    reason = host + ": " + (rc == EAI_SYSTEM ? system_error_text(errno) : gai_strerror(rc));
    if (found) freeaddrinfo(found);
    return false;
  }
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Socket Socket::connect(std::uint16_t port, const std::string& host, std::chrono::milliseconds timeout,
                       const std::atomic<bool>* stop) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) throw ECSmtp(106, "socket: " + system_error_text(errno));

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port != 0 ? port : mail_service_port());
  std::string reason;
  if (!resolve_ipv4(host, server.sin_addr, reason)) throw ECSmtp(105, reason);

  const int flags = ::fcntl(socket.fd(), F_GETFL, 0);
  if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) < 0)
    throw ECSmtp(108, "fcntl: " + system_error_text(errno));

  char where[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &server.sin_addr, where, sizeof where);
  const std::string peer = std::string(where) + " port " + std::to_string(ntohs(server.sin_port));
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) return socket;
  if (errno != EINPROGRESS) throw ECSmtp(104, peer + ": " + system_error_text(errno));
  for (;;) {
    const SocketReady ready = wait_for_socket(socket.fd(), false, true, timeout, stop);
    if (ready.stopped) throw ECSmtp(402, "the send was abandoned");
    if (ready.timed_out) throw ECSmtp(403, peer + ": " + no_answer_within(timeout));
    if (!ready.writable) continue;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      if (error == 0) error = errno;
      throw ECSmtp(109, peer + ": " + system_error_text(error));  // the connect failed while we waited
    }
    return socket;
  }
}

SocketReady Socket::wait(bool want_read, bool want_write, std::chrono::milliseconds timeout,
                         const std::atomic<bool>* stop) const {
  const SocketReady ready = wait_for_socket(fd_, want_read, want_write, timeout, stop);
  if (ready.stopped) throw ECSmtp(402, "the send was abandoned");
  if (ready.timed_out) throw ECSmtp(402, no_answer_within(timeout));
  return ready;
}

std::string Socket::peer_address() const {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  char text[INET_ADDRSTRLEN] = {};
  if (fd_ < 0) throw ECSmtp(208, "no connection");
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
    throw ECSmtp(208, "getpeername: " + system_error_text(errno));
  if (peer.sin_family != AF_INET || !inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
    throw ECSmtp(208, "the server's address is not IPv4");
  return text;
}

void PlainChannel::send(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (!socket_.is_open()) throw ECSmtp(102, "no connection");
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    socket_.wait(false, true, timeout, stop_);
    const ssize_t count = ::send(socket_.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (count < 0) throw ECSmtp(102, "send: " + system_error_text(errno));
    if (count == 0) throw ECSmtp(102, "send: nothing was sent");
    sent += static_cast<std::size_t>(count);
  }
}

std::string PlainChannel::receive(std::chrono::milliseconds timeout) {
  if (!socket_.is_open()) throw ECSmtp(103, "no connection");
  char buffer[max_chunk];
  for (;;) {
    socket_.wait(true, false, timeout, stop_);
    const ssize_t count = ::recv(socket_.fd(), buffer, sizeof buffer, 0);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (count < 0) throw ECSmtp(103, "recv: " + system_error_text(errno));
    if (count == 0) throw ECSmtp(400);
    return std::string(buffer, static_cast<std::size_t>(count));
  }
}

bool PlainChannel::has_unsolicited_input() {
  return socket_.is_open() &&
         wait_for_socket(socket_.fd(), true, false, std::chrono::milliseconds(0)).readable;
}

std::unique_ptr<SmtpChannel> PlainChannel::start_tls(const std::string& host,
                                                     std::chrono::milliseconds handshake_timeout) {
  return std::make_unique<TlsChannel>(std::move(socket_), host, handshake_timeout, stop_);
}

}  // namespace plenwick::smtp_detail

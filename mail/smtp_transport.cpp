// The TCP connection of CSmtp: a non-blocking IPv4 socket, connect with a
// bounded wait, and the plain-text send of SendBuf.
#include "mail/smtp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mail/smtp.h"

namespace plenwick {
namespace smtp_detail {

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

std::string no_answer_within(std::chrono::milliseconds timeout) {
  if (timeout.count() % 1000 == 0) return "no answer within " + std::to_string(timeout.count() / 1000) + " s";
  return "no answer within " + std::to_string(timeout.count()) + " ms";
}

std::string system_error_text(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

}  // namespace smtp_detail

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
    reason = host + ": " + (rc == EAI_SYSTEM ? smtp_detail::system_error_text(errno) : gai_strerror(rc));
    if (found) freeaddrinfo(found);
    return false;
  }
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

}  // namespace

void CSmtp::close_socket() {
  if (sock >= 0) ::close(sock);
  sock = -1;
}

void CSmtp::connect_socket(std::uint16_t port, const std::string& host) {
  sock = -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ECSmtp(106, "socket: " + smtp_detail::system_error_text(errno));
  sock = fd;

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port != 0 ? port : mail_service_port());
  std::string reason;
  if (!resolve_ipv4(host, server.sin_addr, reason)) {
    close_socket();
    throw ECSmtp(105, reason);
  }

  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    const int error = errno;
    close_socket();
    throw ECSmtp(108, "fcntl: " + smtp_detail::system_error_text(error));
  }

  char where[INET_ADDRSTRLEN + 8] = {};
  inet_ntop(AF_INET, &server.sin_addr, where, INET_ADDRSTRLEN);
  const std::string peer = std::string(where) + " port " + std::to_string(ntohs(server.sin_port));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) return;
  if (errno != EINPROGRESS) {
    const int error = errno;
    close_socket();
    throw ECSmtp(104, peer + ": " + smtp_detail::system_error_text(error));
  }
  for (;;) {
    smtp_detail::SocketReady ready;
    try {
      ready = smtp_detail::wait_for_socket(fd, false, true, connect_timeout, abandon_flag.get());
    } catch (const ECSmtp&) {
      close_socket();
      throw;
    }
    if (ready.stopped) {
      close_socket();
      throw ECSmtp(402, "the send was abandoned");
    }
    if (ready.timed_out) {
      close_socket();
      throw ECSmtp(403, peer + ": " + smtp_detail::no_answer_within(connect_timeout));
    }
    if (!ready.writable) continue;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      if (error == 0) error = errno;
      close_socket();
      // the connect failed while we waited
      throw ECSmtp(109, peer + ": " + smtp_detail::system_error_text(error));
    }
    return;
  }
}

smtp_detail::SocketReady CSmtp::wait_socket(bool want_read, bool want_write,
                                            std::chrono::milliseconds timeout) const {
  const auto ready = smtp_detail::wait_for_socket(sock, want_read, want_write, timeout, abandon_flag.get());
  if (ready.stopped) throw ECSmtp(402, "the send was abandoned");
  if (ready.timed_out) throw ECSmtp(402, smtp_detail::no_answer_within(timeout));
  return ready;
}

void CSmtp::abandon() { abandon_flag->store(true); }

void CSmtp::send_text(SmtpStepId step, std::string_view text, Trace trace_mode) {
  SendBuf.assign(text);
  if (trace_mode == Trace::show) {
    send_buffer(step, trace_mode);
    return;
  }
  // A line with credentials does not stay behind in the buffer.
  struct Wipe {
    std::string& buffer;
    ~Wipe() {
      OPENSSL_cleanse(buffer.data(), buffer.size());
      buffer.clear();
    }
  } wipe{SendBuf};
  send_buffer(step, trace_mode);
}

void CSmtp::send_buffer(SmtpStepId step, Trace trace_mode) {
  if (tls) {
    tls_send(step, trace_mode);
    return;
  }
  if (sock < 0) throw ECSmtp(102, "no connection");
  std::size_t sent = 0;
  while (sent < SendBuf.size()) {
    wait_socket(false, true, step_row(step).send_timeout);
    const ssize_t count = ::send(sock, SendBuf.data() + sent, SendBuf.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (count < 0) throw ECSmtp(102, "send: " + smtp_detail::system_error_text(errno));
    if (count == 0) throw ECSmtp(102, "send: nothing was sent");
    sent += static_cast<std::size_t>(count);
  }
  trace(">", trace_mode == Trace::show ? std::string_view(SendBuf) : hidden_line);
}

}  // namespace plenwick

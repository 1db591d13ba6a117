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

SocketReady wait_for_socket(int fd, bool want_read, bool want_write, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  pollfd entry{};
  entry.fd = fd;
  entry.events = static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0));
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    const int result = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) throw ECSmtp(109);
    SocketReady ready;
    if (result == 0) {
      ready.timed_out = true;
      return ready;
    }
    const bool trouble = entry.revents & (POLLERR | POLLHUP | POLLNVAL);
    ready.readable = want_read && ((entry.revents & POLLIN) || trouble);
    ready.writable = want_write && ((entry.revents & POLLOUT) || trouble);
    return ready;
  }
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
bool resolve_ipv4(const std::string& host, in_addr& address) {
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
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
  if (fd < 0) throw ECSmtp(106);
  sock = fd;

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port != 0 ? port : mail_service_port());
  if (!resolve_ipv4(host, server.sin_addr)) {
    close_socket();
    throw ECSmtp(105);
  }

  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    close_socket();
    throw ECSmtp(108);
  }

  if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) return;
  if (errno != EINPROGRESS) {
    close_socket();
    throw ECSmtp(104);
  }
  for (;;) {
    smtp_detail::SocketReady ready;
    try {
      ready = smtp_detail::wait_for_socket(fd, false, true, connect_timeout);
    } catch (const ECSmtp&) {
      close_socket();
      throw;
    }
    if (ready.timed_out) {
      close_socket();
      throw ECSmtp(403);
    }
    if (!ready.writable) continue;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      close_socket();
      throw ECSmtp(109);  // the connect failed while we waited
    }
    return;
  }
}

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
  if (sock < 0) throw ECSmtp(102);
  std::size_t sent = 0;
  while (sent < SendBuf.size()) {
    const auto ready = smtp_detail::wait_for_socket(sock, false, true, step_row(step).send_timeout);
    if (ready.timed_out) throw ECSmtp(402);
    const ssize_t count = ::send(sock, SendBuf.data() + sent, SendBuf.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (count <= 0) throw ECSmtp(102);
    sent += static_cast<std::size_t>(count);
  }
  trace(">", trace_mode == Trace::show ? std::string_view(SendBuf) : hidden_line);
}

}  // namespace plenwick

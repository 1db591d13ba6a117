// The TCP connection of the SMTP client: the server's addresses, looked up
// within a bounded wait; a non-blocking socket connected to the first of
// them that answers, the attempts staggered; plain-text sends and receives.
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
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/duration_text.h"
#include "mail/smtp.h"
#include "mail/smtp_tls.h"

namespace plenwick::smtp_detail {

// Reports readiness, timeout and stop as flags in the result; only a failing poll() throws.
// Socket::wait() turns the last two into exceptions, while the has_unsolicited_input() methods use
// the flags directly.
SocketReady wait_for_socket(int fd, bool want_read, bool want_write, std::chrono::milliseconds timeout,
                            const std::atomic<bool>* stop) {
  using clock = std::chrono::steady_clock;
  // With a stop flag the wait is cut into slices, so that the flag is seen.
  constexpr long long slice_ms = 100;
  // Fixed once, so that slices and interrupted polls do not lengthen the wait.
  const auto deadline = clock::now() + timeout;
  pollfd entry{};
  entry.fd = fd;
  entry.events = static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0));
  for (;;) {
    SocketReady ready;
    // Looked at before each poll, so a flag that is already set wins over a socket that is ready.
    if (stop && stop->load()) {
      ready.stopped = true;
      return ready;
    }
    // With a stop flag, a timeout of 250 ms becomes polls of 100, 100 and about 50 ms, and only
    // the last may report a timeout. A timeout of 0 polls once without waiting.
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
    // An error or hang-up counts as ready in each direction asked for. The caller's next read or
    // write then meets the real error, instead of waiting for an event that will not come.
    const bool trouble = entry.revents & (POLLERR | POLLHUP | POLLNVAL);
    ready.readable = want_read && ((entry.revents & POLLIN) || trouble);
    ready.writable = want_write && ((entry.revents & POLLOUT) || trouble);
    return ready;
  }
}

std::string no_answer_within(std::chrono::milliseconds timeout) { return "no answer within " + duration_text(timeout); }

std::string system_error_text(int error) {
  // This is the GNU strerror_r(), which may return a static string and leave the buffer untouched,
  // so its return value is used and not the buffer.
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

namespace {

// The port the system's services database lists for "mail" under any protocol, converted from
// network byte order; 25 when there is no such entry.
std::uint16_t mail_service_port() {
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  if (getservbyname_r("mail", nullptr, &entry, buffer, sizeof buffer, &found) == 0 && found)
    return ntohs(static_cast<std::uint16_t>(found->s_port));
  return 25;
}

// Reads every family other than AF_INET6 as IPv4, so callers must pass one of these two.
// literal_address() builds only such addresses and resolve_server() filters for them.
ServerAddress address_of(const sockaddr* address, socklen_t length) {
  ServerAddress server;
  std::memcpy(&server.address, address, std::min<size_t>(length, sizeof server.address));
  server.length = length;
  server.family = address->sa_family;
  char text[INET6_ADDRSTRLEN] = {};
  const void* bytes = nullptr;
  std::uint16_t port = 0;
  if (server.family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    bytes = &v6->sin6_addr;
    port = ntohs(v6->sin6_port);
  } else {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    bytes = &v4->sin_addr;
    port = ntohs(v4->sin_port);
  }
  inet_ntop(server.family, bytes, text, sizeof text);
  server.numeric = text;
  server.text = server.numeric + " port " + std::to_string(port);
  return server;
}

// A connect under way (`socket` open) or done at once (`connected`).
struct Attempt {
  // `server` points into the caller's address list, which must stay unchanged for as long as the
  // attempt exists.
  Socket socket;
  const ServerAddress* server = nullptr;
  bool connected = false;
};

// Opens a non-blocking socket and starts connecting it to `server`.
Attempt start_attempt(const ServerAddress& server) {
  const int fd = ::socket(server.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ECSmtp(106, server.text + ": socket: " + system_error_text(errno));
  // Owned from here on, so that the throws below close the descriptor.
  Attempt attempt{Socket::adopt(fd), &server, false};
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    throw ECSmtp(108, "fcntl: " + system_error_text(errno));
  // On a non-blocking socket EINPROGRESS is the normal answer: the connect goes on and its outcome
  // is read later with connect_result(). Other errors, such as an unreachable network, end the
  // attempt at once.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&server.address), server.length) == 0) {
    attempt.connected = true;
  } else if (errno != EINPROGRESS) {
    throw ECSmtp(104, server.text + ": " + system_error_text(errno));
  }
  return attempt;
}

// The outcome of a connect that the socket reports ready: 0 when it
// connected, else its error.
int connect_result(const Socket& socket) {
  // Readiness only says that the connect has ended, not how. Reading SO_ERROR also clears it, so a
  // second call would report 0 for a failed connect.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

// None means that `host` has to be looked up as a name. No lookup takes place here.
std::optional<ServerAddress> literal_address(const std::string& host, std::uint16_t port) {
  sockaddr_in v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return address_of(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  }
  std::string bare = host;
  // Brackets are taken off for the IPv6 attempt only. The size check leaves "[]" as it is.
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, bare.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return address_of(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  }
  return std::nullopt;
}

// Blocks for as long as getaddrinfo() does and has no timeout of its own; look_up_server() is what
// puts a bound on a lookup.
std::vector<ServerAddress> resolve_server(const std::string& host, std::uint16_t port) {
  if (std::optional<ServerAddress> literal = literal_address(host, port)) return {*literal};
  if (host.empty()) throw ECSmtp(105, "no server host is set");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo() would list an address once for each type, and the same
  // address would be tried repeatedly.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0 || !found) {
    // EAI_SYSTEM means that the reason is in errno; the other codes have their own texts.
    const std::string reason = host + ": " + (rc == EAI_SYSTEM ? system_error_text(errno) : gai_strerror(rc));
    if (found) freeaddrinfo(found);
    throw ECSmtp(105, reason);
  }
  std::vector<ServerAddress> addresses;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next)
    if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
      addresses.push_back(address_of(entry->ai_addr, entry->ai_addrlen));
  freeaddrinfo(found);
  if (addresses.empty()) throw ECSmtp(105, host + ": no IPv4 or IPv6 address");
  return addresses;
}

namespace {

// What a lookup thread hands back; shared, so that a thread left behind
// by a wait that gave up still has somewhere to put its answer.
struct LookupResult {
  // Guards the fields below. The lookup thread writes addresses and failure before it sets `done`,
  // all under one lock, so a waiter that sees `done` sees a complete answer.
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::vector<ServerAddress> addresses;
  std::optional<ECSmtp> failure;  // a copy: the thread may outlive the wait
};

}  // namespace

// Runs `lookup` on a thread of its own, because a blocking lookup cannot be interrupted, and waits
// for it no longer than `timeout`. A literal address is returned without a thread or a call to
// `lookup`.
std::vector<ServerAddress> look_up_server(const std::string& host, std::uint16_t port, const AddressLookup& lookup,
                                          std::chrono::milliseconds timeout, const std::atomic<bool>* stop) {
  if (std::optional<ServerAddress> literal = literal_address(host, port)) return {*literal};
  if (host.empty()) throw ECSmtp(105, "no server host is set");
  auto result = std::make_shared<LookupResult>();
  try {
    // Everything is captured by value: after a timeout or a stop this function has returned, and
    // the detached thread may still be using the host and the lookup.
    std::thread([result, lookup, host, port] {
      std::vector<ServerAddress> addresses;
      std::optional<ECSmtp> failure;
      try {
        // Called without the lock, so that the waiting side can go on checking the flag and the
        // deadline.
        addresses = lookup(host, port);
      } catch (const ECSmtp& refusal) {
        failure = refusal;
      } catch (const std::exception& error) {
        // An exception that left the thread would end the process, so it is handed over as a
        // failure instead.
        failure = ECSmtp(105, host + ": " + error.what());
      }
      const std::lock_guard<std::mutex> guard(result->mutex);
      result->addresses = std::move(addresses);
      result->failure = failure;
      result->done = true;
      result->answered.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    throw ECSmtp(105, host + ": no thread for the name lookup: " + error.what());
  }
  // The wait is cut into slices, so that `stop` is seen.
  constexpr std::chrono::milliseconds slice{100};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(result->mutex);
  // Testing `done` covers both a spurious wake-up and an answer that came before the wait began.
  // Throwing from the loop releases the lock, and the thread finishes by itself.
  while (!result->done) {
    if (stop && stop->load()) throw ECSmtp(402, "the send was abandoned during the name lookup");
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
      throw ECSmtp(105, host + ": no answer from the name lookup within " + duration_text(timeout));
    result->answered.wait_until(lock, std::min(deadline, now + slice));
  }
  if (result->failure) throw ECSmtp(*result->failure);
  if (result->addresses.empty()) throw ECSmtp(105, host + ": no IPv4 or IPv6 address");
  return std::move(result->addresses);
}

// Alternates the address families behind the first address, so that one family without a working
// route does not hold up the other. For A6 B6 C4 D4 the order becomes A6 C4 B6 D4. Within a family
// the given order stays, and lists of one or two cannot change.
std::vector<ServerAddress> connection_order(std::vector<ServerAddress> addresses) {
  if (addresses.size() < 3) return addresses;
  // The first address is copied, not moved, because the loop below still compares families with
  // it.
  std::vector<ServerAddress> ordered{addresses.front()}, same, other;
  for (size_t i = 1; i < addresses.size(); ++i)
    (addresses[i].family == addresses.front().family ? same : other).push_back(std::move(addresses[i]));
  for (size_t i = 0; i < std::max(same.size(), other.size()); ++i) {
    if (i < other.size()) ordered.push_back(std::move(other[i]));
    if (i < same.size()) ordered.push_back(std::move(same[i]));
  }
  return ordered;
}

// Leaves -1 behind, so that exactly one of the two objects closes the descriptor.
Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak if it were overwritten unclosed.
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close() harmless; the number may by then belong to another file.
  fd_ = -1;
}

namespace {

// Socket::connect_to until `deadline`; `timeout` is what a failure to
// connect in time names.
Socket connect_within(const std::vector<ServerAddress>& addresses, std::chrono::steady_clock::time_point deadline,
                      std::chrono::milliseconds timeout, const std::atomic<bool>* stop,
                      std::chrono::milliseconds attempt_delay) {
  using clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  if (addresses.empty()) throw ECSmtp(105, "the server has no address");
  // With a stop flag the waits are cut into slices, so that the flag is seen.
  constexpr milliseconds slice{100};
  // Due at once for the first address. With a delay of 250 ms, three addresses start at 0, 250 and
  // 500 ms; if the first is refused after 40 ms, the second starts at 40 and the third at 290 ms.
  auto next_start = clock::now();
  std::size_t next = 0;
  std::vector<Attempt> running;
  std::optional<ECSmtp> last_failure;
  // Keeps the code of the last failure and adds the number of addresses, but only when there was
  // more than one.
  const auto with_count = [&](const ECSmtp& failure) {
    if (addresses.size() == 1) return failure;
    return ECSmtp(failure.error_code(),
                  failure.detail() + " (the last of " + std::to_string(addresses.size()) + " addresses tried)");
  };
  for (;;) {
    if (stop && stop->load()) throw ECSmtp(402, "the send was abandoned");
    auto now = clock::now();
    // The next address gets its turn once the delay has passed, or at once
    // when nothing is running any more.
    if (next < addresses.size() && (running.empty() || now >= next_start)) {
      try {
        Attempt attempt = start_attempt(addresses[next]);
        if (attempt.connected) return std::move(attempt.socket);
        running.push_back(std::move(attempt));
        next_start = now + attempt_delay;
      } catch (const ECSmtp& failure) {
        last_failure = failure;
        // A start that failed at once uses up no delay: the next address is due immediately.
        next_start = now;
      }
      ++next;
      continue;
    }
    // Nothing running here means that no address is left either, or the branch above would have
    // started it. Each one has failed, so last_failure is set.
    if (running.empty()) throw with_count(*last_failure);
    // Comes after the start of an address, so at least one is tried even if the name lookup used
    // up the time.
    if (now >= deadline) {
      throw ECSmtp(403, addresses.size() == 1 ? addresses.front().text + ": " + no_answer_within(timeout)
                                              : "no answer from any of the " + std::to_string(addresses.size()) +
                                                    " addresses within " + duration_text(timeout));
    }
    auto until = deadline;
    if (next < addresses.size()) until = std::min(until, next_start);
    // The conversion rounds down. Without the extra millisecond, the last fraction before the next
    // event would become polls of 0 ms in a busy loop.
    auto wait = std::chrono::duration_cast<milliseconds>(until - now) + milliseconds(1);
    if (stop) wait = std::min(wait, slice);
    std::vector<pollfd> entries;
    // entries[i] belongs to running[i]; the loop below depends on the equal order.
    for (const Attempt& attempt : running) entries.push_back(pollfd{attempt.socket.fd(), POLLOUT, 0});
    const int result = ::poll(entries.data(), entries.size(), static_cast<int>(wait.count()));
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) throw ECSmtp(109, "poll: " + system_error_text(errno));
    // Backwards, because erasing an attempt shifts only those behind it, which have been handled
    // already. Going forwards, the indexes of the two lists would drift apart.
    for (std::size_t i = entries.size(); i-- > 0;) {
      if (entries[i].revents == 0) continue;
      const int error = connect_result(running[i].socket);
      if (error == 0) return std::move(running[i].socket);  // the others close as `running` goes
      // The connect failed while we waited.
      last_failure = ECSmtp(109, running[i].server->text + ": " + system_error_text(error));
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      next_start = clock::now();
    }
  }
}

}  // namespace

Socket Socket::connect(std::uint16_t port, const std::string& host, std::chrono::milliseconds timeout,
                       const std::atomic<bool>* stop, const AddressLookup& lookup,
                       std::chrono::milliseconds attempt_delay) {
  // Taken before the lookup, so that lookup and connecting share one limit: of 30 s, a lookup of
  // 12 s leaves 18 s to connect. Error texts still name the full timeout.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<ServerAddress> addresses =
      look_up_server(host, port != 0 ? port : mail_service_port(), lookup, timeout, stop);
  return connect_within(connection_order(std::move(addresses)), deadline, timeout, stop, attempt_delay);
}

// Tries the addresses in the order given; only connect() rearranges them with connection_order().
Socket Socket::connect_to(const std::vector<ServerAddress>& addresses, std::chrono::milliseconds timeout,
                          const std::atomic<bool>* stop, std::chrono::milliseconds attempt_delay) {
  return connect_within(addresses, std::chrono::steady_clock::now() + timeout, timeout, stop, attempt_delay);
}

// Returns only when the socket is ready; a stop and a timeout both become ECSmtp 402, told apart
// by their text.
SocketReady Socket::wait(bool want_read, bool want_write, std::chrono::milliseconds timeout,
                         const std::atomic<bool>* stop) const {
  const SocketReady ready = wait_for_socket(fd_, want_read, want_write, timeout, stop);
  if (ready.stopped) throw ECSmtp(402, "the send was abandoned");
  if (ready.timed_out) throw ECSmtp(402, no_answer_within(timeout));
  return ready;
}

std::string Socket::peer_address() const {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  char text[INET6_ADDRSTRLEN] = {};
  if (fd_ < 0) throw ECSmtp(208, "no connection");
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
    throw ECSmtp(208, "getpeername: " + system_error_text(errno));
  // Only the place of the address bytes is computed here. The family is checked below before they
  // are read.
  const void* bytes = peer.ss_family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr)
                                                 : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
  if ((peer.ss_family != AF_INET && peer.ss_family != AF_INET6) || !inet_ntop(peer.ss_family, bytes, text, sizeof text))
    throw ECSmtp(208, "the server's address is neither IPv4 nor IPv6");
  return text;
}

// The timeout applies to each wait for room, not to the whole text, so a slow but steady server
// may take longer in total.
void PlainChannel::send(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (!socket_.is_open()) throw ECSmtp(102, "no connection");
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    socket_.wait(false, true, timeout, stop_);
    // MSG_NOSIGNAL makes a vanished peer an EPIPE error instead of a SIGPIPE that could end the
    // process. The kernel may take only part: of 1000 bytes with 600 accepted, the next round
    // sends the remaining 400.
    const ssize_t count = ::send(socket_.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // The socket can be full again in spite of the wait; these errors lead to a new wait, not a
    // failure.
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (count < 0) throw ECSmtp(102, "send: " + system_error_text(errno));
    if (count == 0) throw ECSmtp(102, "send: nothing was sent");
    sent += static_cast<std::size_t>(count);
  }
}

// Returns what one recv() delivers, at most max_chunk bytes. That may be part of a reply or more
// than one, so the caller has to find where a reply ends.
std::string PlainChannel::receive(std::chrono::milliseconds timeout) {
  if (!socket_.is_open()) throw ECSmtp(103, "no connection");
  char buffer[max_chunk];
  for (;;) {
    socket_.wait(true, false, timeout, stop_);
    const ssize_t count = ::recv(socket_.fd(), buffer, sizeof buffer, 0);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (count < 0) throw ECSmtp(103, "recv: " + system_error_text(errno));
    // Zero bytes mean that the server closed its side in an orderly way, which has an error code
    // of its own.
    if (count == 0) throw ECSmtp(400);
    return std::string(buffer, static_cast<std::size_t>(count));
  }
}

// Looks without waiting and reads nothing. A connection closed by the server also counts as
// readable and gives true.
bool PlainChannel::has_unsolicited_input() {
  return socket_.is_open() &&
         wait_for_socket(socket_.fd(), true, false, std::chrono::milliseconds(0)).readable;
}

std::unique_ptr<SmtpChannel> PlainChannel::start_tls(const std::string& host,
                                                     std::chrono::milliseconds handshake_timeout) {
  // The socket moves into the new channel and this one is left without a connection. When the
  // handshake throws, the socket is closed with it, so the conversation cannot continue in plain
  // text.
  return std::make_unique<TlsChannel>(std::move(socket_), host, handshake_timeout, stop_);
}

}  // namespace plenwick::smtp_detail

// The TCP side of the SMTP client: socket waits, a bounded name lookup, an
// RAII socket connected by staggered attempts (RFC 8305, Happy Eyeballs),
// and the plain-text channel over it.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mail/smtp.h"
#include "mail/smtp_channel.h"

namespace plenwick::smtp_detail {

struct SocketReady {
  bool timed_out = false;
  bool stopped = false;   // `stop` was set while waiting
  bool readable = false;  // also set on hang-up or error, so the next call reports it
  bool writable = false;  // likewise
};

// One wait for the socket, bounded by `timeout`. A failed poll throws 109.
// When `stop` is given, the wait also ends soon after it is set.
SocketReady wait_for_socket(int fd, bool want_read, bool want_write, std::chrono::milliseconds timeout,
                            const std::atomic<bool>* stop = nullptr);

// "no answer within 300 s" and the like, for the detail of a timeout.
std::string no_answer_within(std::chrono::milliseconds timeout);

// The system's text for an errno value.
std::string system_error_text(int error);

// One address of the server, as connect() takes it.
struct ServerAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = 0;       // AF_INET or AF_INET6
  std::string numeric;  // "192.0.2.1", "2001:db8::1"
  std::string text;     // "192.0.2.1 port 25", "2001:db8::1 port 587"
};

// A host given as an address: dotted IPv4, or IPv6 with or without square
// brackets ("::1", "[2001:db8::1]"). Nothing for a host name.
std::optional<ServerAddress> literal_address(const std::string& host, std::uint16_t port);

// The addresses of `host` at `port`: a literal address as it stands, else
// what the resolver gives for every family, in its order. Throws 105 with
// the resolver's message.
std::vector<ServerAddress> resolve_server(const std::string& host, std::uint16_t port);

// A lookup of a host's addresses at a port, as resolve_server; throws ECSmtp.
using AddressLookup = std::function<std::vector<ServerAddress>(const std::string& host, std::uint16_t port)>;

// The addresses of `host` at `port`: a literal address at once, else what
// `lookup` gives, waited for at most `timeout`. The lookup runs on a thread
// of its own, which is left to end by itself when the wait ends first: on
// the timeout (105, "no answer from the name lookup") or when `stop` is set
// (402, seen within 100 ms).
std::vector<ServerAddress> look_up_server(const std::string& host, std::uint16_t port, const AddressLookup& lookup,
                                          std::chrono::milliseconds timeout, const std::atomic<bool>* stop);

// The order the addresses are tried in: the resolver's first, then the
// families taking turns (the other family first), each in the resolver's
// order, so that a family that does not answer costs one attempt, not all.
std::vector<ServerAddress> connection_order(std::vector<ServerAddress> addresses);

// A non-blocking TCP socket (IPv4 or IPv6), closed when the object goes.
class Socket {
 public:
  Socket() = default;
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Connects to `host` (an address, else looked up with `lookup`) at `port`
  // (0: the "mail" service, else 25). `timeout` bounds the lookup and the
  // connection attempts together. The addresses are tried in
  // connection_order, each attempt starting `attempt_delay` after the one
  // before it, or at once when all earlier ones have failed; the first to
  // connect wins and the others are closed. Throws 105 (no address, or the
  // lookup did not answer in time), 402 (stopped), 403 (no address answered
  // in time), or, when every address failed, what the last failure was:
  // 106, 108, 104, 109 (refused while waiting), its cause as detail.
  static Socket connect(std::uint16_t port, const std::string& host, std::chrono::milliseconds timeout,
                        const std::atomic<bool>* stop, const AddressLookup& lookup = resolve_server,
                        std::chrono::milliseconds attempt_delay = smtp_connection_attempt_delay);
  // The same over given addresses, tried in the order given.
  static Socket connect_to(const std::vector<ServerAddress>& addresses, std::chrono::milliseconds timeout,
                           const std::atomic<bool>* stop,
                           std::chrono::milliseconds attempt_delay = smtp_connection_attempt_delay);

  // Takes ownership of an open descriptor.
  static Socket adopt(int fd) { return Socket(fd); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close();

  // One wait; a timeout or `stop` throws 402.
  SocketReady wait(bool want_read, bool want_write, std::chrono::milliseconds timeout,
                   const std::atomic<bool>* stop) const;

  // The peer's address (dotted IPv4, or IPv6 text); throws 208.
  std::string peer_address() const;

 private:
  explicit Socket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

class PlainChannel final : public SmtpChannel {
 public:
  PlainChannel(Socket socket, const std::atomic<bool>* stop) : socket_(std::move(socket)), stop_(stop) {}

  void send(std::string_view bytes, std::chrono::milliseconds timeout) override;
  std::string receive(std::chrono::milliseconds timeout) override;
  bool has_unsolicited_input() override;
  std::string peer_address() const override { return socket_.peer_address(); }
  std::unique_ptr<SmtpChannel> start_tls(const std::string& host,
                                         std::chrono::milliseconds handshake_timeout) override;

 private:
  Socket socket_;
  const std::atomic<bool>* stop_;
};

}  // namespace plenwick::smtp_detail

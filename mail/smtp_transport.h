// The TCP side of the SMTP client: socket waits, an RAII socket with a
// bounded connect, and the plain-text channel over it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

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

// A non-blocking IPv4 TCP socket, closed when the object goes.
class Socket {
 public:
  Socket() = default;
  ~Socket() { close(); }
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Connects to `host` (dotted IPv4, else looked up) at `port` (0: the
  // "mail" service, else 25); `timeout` bounds the wait for the connect.
  // Throws 106, 105, 108, 104, 403 (no answer in time), 109 (refused while
  // waiting) or 402 (stopped), with the cause as detail.
  static Socket connect(std::uint16_t port, const std::string& host, std::chrono::milliseconds timeout,
                        const std::atomic<bool>* stop);

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close();

  // One wait; a timeout or `stop` throws 402.
  SocketReady wait(bool want_read, bool want_write, std::chrono::milliseconds timeout,
                   const std::atomic<bool>* stop) const;

  // The peer's dotted IPv4 address; throws 208.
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

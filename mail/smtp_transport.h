// Socket waits shared by the plain and the TLS transport of CSmtp.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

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

}  // namespace plenwick::smtp_detail

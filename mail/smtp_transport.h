// Socket waits shared by the plain and the TLS transport of CSmtp.
#pragma once

#include <chrono>

namespace plenwick::smtp_detail {

struct SocketReady {
  bool timed_out = false;
  bool readable = false;  // also set on hang-up or error, so the next call reports it
  bool writable = false;  // likewise
};

// One wait for the socket, bounded by `timeout`. A failed poll throws 109.
SocketReady wait_for_socket(int fd, bool want_read, bool want_write, std::chrono::milliseconds timeout);

}  // namespace plenwick::smtp_detail

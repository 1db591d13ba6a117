/*
 * Puts a 64 KiB buffer between std::cout and descriptor 1 and keeps the errno of the first failed
 * write. overflow and xsputn fill the buffer and drain empties it. Once a write has failed nothing
 * more is written, so finish must be asked before the object goes.
 */
#include "cli/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace plenwick::eval {

StandardOutput::StandardOutput() : buffer_(64 * 1024), previous_(std::cout.rdbuf(this)) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// Drains before std::cout gets its former buffer back, while buffer_ still exists.
StandardOutput::~StandardOutput() {
  drain();
  std::cout.rdbuf(previous_);
}

bool StandardOutput::drain() {
  const char* next = pbase();
  while (next < pptr() && error_ == 0) {
    const ssize_t written = ::write(STDOUT_FILENO, next, static_cast<size_t>(pptr() - next));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in and the loop ends.
      error_ = written < 0 ? errno : EIO;
      break;
    }
    next += written;
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());  // what failed is dropped: it cannot be written
  return error_ == 0;
}

StandardOutput::int_type StandardOutput::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize StandardOutput::xsputn(const char* data, std::streamsize size) {
  std::streamsize done = 0;
  while (done < size) {
    if (pptr() == epptr() && !drain()) return done;
    const std::streamsize room = epptr() - pptr();
    const std::streamsize part = std::min(room, size - done);
    std::memcpy(pptr(), data + done, static_cast<size_t>(part));
    // A part is at most 65536 bytes, which fits pbump's int.
    pbump(static_cast<int>(part));
    done += part;
  }
  return done;
}

int StandardOutput::sync() { return drain() ? 0 : -1; }

std::string StandardOutput::finish() {
  drain();
  return error_ == 0 ? std::string() : std::string(std::strerror(error_));
}

}  // namespace plenwick::eval

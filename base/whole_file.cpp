#include "base/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/large_blocks.h"

namespace plenwick {
namespace {

std::string problem_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return problem_folder;
  if (!S_ISREG(mode)) return problem_not_regular;
  return {};
}

// Closes the descriptor when the reading is over, however it ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string problem_too_large(size_t limit) {
  if (limit != 0 && limit % (size_t{1} << 20) == 0) return "it is larger than " + std::to_string(limit >> 20) + " MiB";
  if (limit != 0 && limit % (size_t{1} << 10) == 0) return "it is larger than " + std::to_string(limit >> 10) + " KiB";
  return "it is larger than " + std::to_string(limit) + " bytes";
}

WholeFile::WholeFile(const std::string& path, size_t limit) : limit_(limit) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    problem_ = errno == ENOENT ? problem_missing : std::strerror(errno);
    return;
  }
  if (problem_ = problem_of_mode(st.st_mode); !problem_.empty()) return;
  // Not blocking, in case a pipe has taken the name since: the descriptor's
  // own type is checked again before anything is read.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    problem_ = errno == ENOENT ? problem_missing : std::strerror(errno);
    return;
  }
  if (::fstat(fd.get(), &st) != 0) {
    problem_ = std::strerror(errno);
    return;
  }
  if (problem_ = problem_of_mode(st.st_mode); !problem_.empty()) return;
  if (static_cast<uintmax_t>(st.st_size) > limit_) {
    problem_ = problem_too_large(limit_);
    return;
  }
  read_all(fd.get(), static_cast<size_t>(st.st_size));
}

WholeFile::WholeFile(int fd) {
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  read_all(fd, sized ? static_cast<size_t>(st.st_size) : 0);
}

WholeFile::~WholeFile() { let_go(); }

void WholeFile::read_all(int fd, size_t expected) {
  try {
    if (!read_from(fd, expected)) let_go();
  } catch (...) {
    let_go();  // no destructor runs for a constructor that throws
    throw;
  }
}

void WholeFile::let_go() {
  free_block(bytes_, capacity_);
  bytes_ = nullptr;
  capacity_ = size_ = 0;
}

// Reads to the end, which may come before or after the expected size (a
// file may have changed since its size was taken; a pipe's is not known).
// One byte more than expected is asked for, so a file that kept its size
// ends without a second buffer; past it the buffer doubles.
bool WholeFile::read_from(int fd, size_t expected) {
  constexpr size_t least_room = 64 * 1024;  // a pipe's first reads are not a byte each
  capacity_ = std::max(expected + 1, least_room);
  if (limit_ < SIZE_MAX) capacity_ = std::min(capacity_, limit_ + 1);
  bytes_ = static_cast<char*>(allocate_block(capacity_));
  for (;;) {
    if (size_ == capacity_) {
      auto* larger = static_cast<char*>(allocate_block(capacity_ * 2));
      std::memcpy(larger, bytes_, size_);
      free_block(bytes_, capacity_);
      bytes_ = larger;
      capacity_ *= 2;
    }
    const ssize_t n = ::read(fd, bytes_ + size_, capacity_ - size_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem_ = errno == EISDIR ? problem_folder : std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    size_ += static_cast<size_t>(n);
    if (size_ > limit_) {  // grown since its size was taken
      problem_ = problem_too_large(limit_);
      return false;
    }
  }
}

}  // namespace plenwick

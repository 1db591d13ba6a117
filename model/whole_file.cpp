#include "model/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/large_blocks.h"

namespace plenwick {
namespace {

std::string problem_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return kProblemFolder;
  if (!S_ISREG(mode)) return kProblemNotRegular;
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

WholeFile::WholeFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    problem_ = errno == ENOENT ? kProblemMissing : std::strerror(errno);
    return;
  }
  if (problem_ = problem_of_mode(st.st_mode); !problem_.empty()) return;
  // Not blocking, in case a pipe has taken the name since: the descriptor's
  // own type is checked again before anything is read.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    problem_ = errno == ENOENT ? kProblemMissing : std::strerror(errno);
    return;
  }
  if (::fstat(fd.get(), &st) != 0) {
    problem_ = std::strerror(errno);
    return;
  }
  if (problem_ = problem_of_mode(st.st_mode); !problem_.empty()) return;
  try {
    if (!read_from(fd.get(), static_cast<size_t>(st.st_size))) let_go();
  } catch (...) {
    let_go();  // no destructor runs for a constructor that throws
    throw;
  }
}

WholeFile::~WholeFile() { let_go(); }

void WholeFile::let_go() {
  free_block(bytes_, capacity_);
  bytes_ = nullptr;
  capacity_ = size_ = 0;
}

// Reads to the end of the file, which may have grown or shrunk since its
// size was taken. One byte more than expected is asked for, so a file that
// kept its size ends without a second buffer.
bool WholeFile::read_from(int fd, size_t expected) {
  bytes_ = static_cast<char*>(allocate_block(expected + 1));
  capacity_ = expected + 1;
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
      problem_ = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    size_ += static_cast<size_t>(n);
  }
}

}  // namespace plenwick

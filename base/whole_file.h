// A file read whole into memory with one buffer (a block of
// large_blocks.h), for readers that parse it in place. By path only a
// regular file is read: anything else (a folder, a pipe, a socket, a
// device) is refused without being read, and a pipe named by a path is not
// even opened, since opening a pipe without a writer waits for one for
// ever. An open descriptor is read to its end, whatever it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plenwick {

// Why a file cannot be read, as the user is told it. Any other reason is the
// system's own text (strerror).
inline constexpr const char* problem_missing = "the file does not exist";
inline constexpr const char* problem_folder = "it is a folder, not a file";
inline constexpr const char* problem_not_regular = "it is not a regular file (a pipe, socket or device)";
// "it is larger than 1 MiB": a file past the limit its reader sets.
std::string problem_too_large(size_t limit);

// The most a settings file or a draft is read of: more is refused.
inline constexpr size_t settings_file_limit = size_t{1} << 20;

class WholeFile {
 public:
  // Reads the file at `path`. On failure the content is empty and problem()
  // says why. Throws std::bad_alloc when the content does not fit in memory.
  // A file of more than `limit` bytes is refused (problem_too_large()),
  // without reading more than one byte past the limit.
  explicit WholeFile(const std::string& path, size_t limit = SIZE_MAX);
  // Reads what the descriptor gives until its end (a file's, a pipe's, a
  // terminal's); the descriptor stays open.
  explicit WholeFile(int fd);
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile();

  bool read() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  std::string_view text() const { return {bytes_, size_}; }

 private:
  void read_all(int fd, size_t expected);
  bool read_from(int fd, size_t expected);

  size_t limit_ = SIZE_MAX;
  void let_go();

  // The bytes read, in a block of large_blocks.h of `capacity_` bytes.
  char* bytes_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
  std::string problem_;
};

}  // namespace plenwick

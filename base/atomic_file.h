// Writing a whole file so that a reader sees either the old content or the
// new, never a part: the text goes to a temporary file in the target's
// folder, is synced, and then takes the target's name; the folder is synced
// after that so the new name survives a power cut.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace plenwick {

// The system calls that write, sync and rename, as the writer makes them:
// the system's own by default; a caller may put others in (to see how the
// writer meets each of them failing).
struct FileSystemCalls {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(int fd)> close;

  static const FileSystemCalls& system();
};

struct AtomicWrite {
  // Permission bits of a file that does not exist yet, before the umask.
  mode_t new_file_mode = 0666;
  // False: an existing file is left alone and the result is already_there.
  bool replace_existing = true;
  const FileSystemCalls* calls = &FileSystemCalls::system();
};

enum class WriteOutcome { written, already_there, failed };

// Writes `content` to `path`. A symbolic link is followed and its target is
// replaced, in the target's folder. A replaced file keeps its permission
// bits and, where the system allows, its owner and group. A file the caller
// may not write is refused as opening it for writing would refuse it.
// On failure `error` says why, without the path (the caller names the file).
WriteOutcome write_file_atomically(const std::string& path, std::string_view content,
                                   std::string& error, const AtomicWrite& how = {});

}  // namespace plenwick

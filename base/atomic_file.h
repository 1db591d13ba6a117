// Writing a whole file so that a reader sees either the old content or the
// new, never a part: the text goes to a temporary file in the target's
// folder, is synced, and then takes the target's name; the folder is synced
// after that so the new name survives a power cut.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>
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

// Where a file written in place keeps the text it replaces until the new
// text is synced: $XDG_STATE_HOME/plenwick (empty when no home is known).
std::string in_place_copy_folder();

// The name ending of such copies: "plan.schl.123456789.before-save".
inline constexpr const char* in_place_copy_suffix = ".before-save";

struct AtomicWrite {
  // Permission bits of a file that does not exist yet, before the umask.
  mode_t new_file_mode = 0666;
  // False: an existing file is left alone and the result is already_there.
  bool replace_existing = true;
  const FileSystemCalls* calls = &FileSystemCalls::system();
  // A file that can only be written in place (its folder refuses new
  // files) is first copied here (mode 0600), then written over and cut to
  // its new length, synced, and the copy removed: a save killed midway
  // leaves the old text in the copy. Empty: in_place_copy_folder().
  std::string copy_folder;
};

enum class WriteOutcome { written, already_there, failed };

// Writes `content` to `path`. A symbolic link is followed and its target is
// replaced, in the target's folder. A replaced file keeps its permission
// bits and, where the system allows, its owner and group. A file the caller
// may not write is refused as opening it for writing would refuse it.
// On failure `error` says why, without the path (the caller names the file).
// A written file's temporary files that earlier saves left behind when they
// were killed are removed, whatever their age.
WriteOutcome write_file_atomically(const std::string& path, std::string_view content,
                                   std::string& error, const AtomicWrite& how = {});

// Removes the temporary files (".NAME.NUMBER" beside it) that saves of
// `path` left when they were killed mid-write, at any age. A save that is
// still writing holds a lock on its temporary file, which keeps it.
void remove_save_leftovers(const std::string& path);

// The copies of old text that in-place saves killed midway left in
// `folder` (in_place_copy_folder() by default), sorted by name.
std::vector<std::string> find_in_place_copies(const std::string& folder = in_place_copy_folder());

// What a start tells the user of such copies, in one message; empty when
// there are none: "A save was cut short while it wrote over a file; the
// text it replaced is kept in /home/me/.local/state/plenwick/plan.schl.
// 123.before-save (nothing has been restored)".
std::string in_place_copies_message(const std::vector<std::string>& copies);

}  // namespace plenwick

// Writing a whole file so that a reader sees either the old content or the
// new, never a part: the text goes to a temporary file in the target's
// folder, is synced, and then takes the target's name; the folder is synced
// after that so the new name survives a power cut.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace plenwick {

struct AtomicWrite {
  // Permission bits of a file that does not exist yet, before the umask.
  mode_t new_file_mode = 0666;
  // False: an existing file is left alone and the result is already_there.
  bool replace_existing = true;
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

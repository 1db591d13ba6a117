// Moving a file that its program cannot use out of the way, whole, so that
// the next save does not destroy what the user may still want from it.
#pragma once

#include <string>

namespace plenwick {

// Renames `path` (the link itself for a symbolic link) to
// "PATH.unreadable-YYYYMMDD-HHMMSS" beside it (with "-2", "-3" ... when
// that name is taken: nothing put aside before is replaced), and says where it went for
// the user: "; it is kept as PATH.unreadable-..." or, when the rename
// fails, "; it stays where it is (reason)".
std::string put_aside(const std::string& path);

}  // namespace plenwick

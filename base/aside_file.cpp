/*
 * Renames a file to a time-stamped name beside it, trying up to 99 names, and returns the end of a
 * sentence for the user.
 */
#include "base/aside_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace plenwick {

std::string put_aside(const std::string& path) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  // An earlier file put aside in the same second keeps its name.
  for (int n = 1; n < 100; ++n) {
    const std::string aside = path + ".unreadable-" + stamp + (n == 1 ? "" : "-" + std::to_string(n));
    // The kernel checks and renames in one step, so a file appearing in between is not
    // overwritten. Only EEXIST leads to another name.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return "; it is kept as " + aside;
    if (errno != EEXIST) break;
  }
  return "; it stays where it is (" + std::string(std::strerror(errno)) + ")";
}

}  // namespace plenwick

#include "base/file_path.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace plenwick {

size_t path_limit() { return PATH_MAX; }

std::string path_length_problem(std::string_view path) {
  if (path.size() < path_limit()) return {};
  return "the path is longer than the " + std::to_string(path_limit()) + " bytes the system takes";
}

std::string absolute_path(const std::string& path, std::string& why) {
  std::string absolute = path;
  if (path.empty() || path.front() != '/') {
    std::vector<char> folder(path_limit());
    if (::getcwd(folder.data(), folder.size()) == nullptr) {
      why = "cannot make \"" + path + "\" an absolute path: " + std::strerror(errno);
      return {};
    }
    absolute = std::string(folder.data());
    if (absolute.back() != '/') absolute += '/';
    absolute += path;
  }
  why = path_length_problem(absolute);
  if (!why.empty()) return {};
  return absolute;
}

}  // namespace plenwick

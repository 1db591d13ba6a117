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

namespace {

// An absolute path without "." components and repeated slashes, which the
// kernel passes over too; ".." is kept, since after a link it leads into
// the link's target. A last "." and a final slash stay: they ask for a
// folder.
std::string without_dot_components(std::string_view path) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view part = path.substr(start, (last ? path.size() : slash) - start);
    if (!part.empty() && (part != "." || last)) {
      out += '/';
      out += part;
    }
    if (last) break;
    start = slash + 1;
  }
  if (!path.empty() && path.back() == '/') out += '/';
  return out.empty() ? std::string("/") : out;
}

}  // namespace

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
  absolute = without_dot_components(absolute);
  why = path_length_problem(absolute);
  if (!why.empty()) return {};
  return absolute;
}

}  // namespace plenwick

// Paths as the file system takes them: bytes, which need not be UTF-8 and
// are never normalised on the way to open(). A path is turned into text
// only to show it (WidenText), and that text is never used to open a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plenwick {

// The longest path the system takes, terminator included (PATH_MAX).
size_t path_limit();

// Why a path is refused before it is used, for the user; empty when it
// fits: "the path is longer than the 4096 bytes the system takes".
std::string path_length_problem(std::string_view path);

// `path` made absolute by putting the current folder before a relative
// one, byte for byte, without its "." components and repeated slashes
// (which the kernel passes over as well): "x/../y" stays as it is, for the
// kernel to follow links through. Empty, with `why` set, when the current folder cannot be
// had or the result is too long.
std::string absolute_path(const std::string& path, std::string& why);

}  // namespace plenwick

// The choices the main window remembers between runs: the chosen schedule
// file and the four announced categories, kept in
// $XDG_CONFIG_HOME/plenwick/plenwick.conf as lines "key=value":
//
//   schedule=/home/me/chores.schl
//   announce_now=yes
//   announce_past=no
//   announce_may_be_going_on=no
//   announce_going_on=yes
//   announce_as_notifications=no
//   window=120,80,760,590
//
// The path is the file system's bytes, written as escape_line() writes them
// (a backslash "\\", a line break "\n", a byte that is not UTF-8 "\xHH")
// and read back byte for byte. The window line (where the main window was
// left and its size with the window manager's frame, in screen pixels) is
// there once the window has closed.
// Comment lines start with '#'; keys the program does not know are skipped.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "base/user_folders.h"

namespace plenwick {

// The main window on the screen when it was left, frame included, in pixels.
struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

struct RememberedChoices {
  std::string schedule_path;  // the file system's bytes
  // One flag per announcement category, in the order the announcements
  // test them (now, past, may be going on, going on).
  std::array<bool, 4> announced{};
  std::optional<WindowPlace> window_place;
  bool as_notifications = false;    // every announcement as a desktop notification

  friend bool operator==(const RememberedChoices&, const RememberedChoices&) = default;
};

// Where the choices are kept; empty when the user has no settings folder.
std::string remembered_choices_path(const EnvLookup& env = process_environment());

std::string format_remembered_choices(const RememberedChoices& choices);
// Nothing, with `problem` saying where the text is damaged, when a line is
// not "key=value", a known key comes twice or its value does not read.
std::optional<RememberedChoices> parse_remembered_choices(const std::string& text, std::string& problem);

// Reads the file: nothing when it is missing (problem empty) or cannot be
// read or parsed (problem says why). A file that does not parse, is larger
// than 1 MiB, cannot be read or is a symbolic link is put aside whole
// (put_aside(), which the problem ends with), so the next change starts a
// new file instead of destroying it.
std::optional<RememberedChoices> read_remembered_choices(const std::string& path, std::string& problem);
// Writes the file whole (atomically, creating its folder); false with
// `problem` set on failure.
bool write_remembered_choices(const std::string& path, const RememberedChoices& choices, std::string& problem);

}  // namespace plenwick

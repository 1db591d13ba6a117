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
//
// A backslash and a line break in the path are written "\\" and "\n".
// Comment lines start with '#'; keys the program does not know are skipped.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "app/announcement_composition.h"
#include "base/user_folders.h"

namespace plenwick {

struct RememberedChoices {
  std::wstring schedule_path;
  std::array<bool, 4> announced{};  // by index_of(Category)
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
// read or parsed (problem says why).
std::optional<RememberedChoices> read_remembered_choices(const std::string& path, std::string& problem);
// Writes the file whole (atomically, creating its folder); false with
// `problem` set on failure.
bool write_remembered_choices(const std::string& path, const RememberedChoices& choices, std::string& problem);

}  // namespace plenwick

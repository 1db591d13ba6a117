// Starting at login: the desktop's autostart folder
// ($XDG_CONFIG_HOME/autostart) holds an entry that runs this program with
// `--no-trace --activate`, so the last chosen schedule is activated when the
// user logs in.
#pragma once

#include <string>

#include "base/user_folders.h"

namespace plenwick {

// How the entry starts the program: "plenwick" when the PATH finds this very
// program under that name, else its full path, quoted for the entry.
std::string autostart_command();

// The entry as written, starting the program with `command`.
std::string autostart_entry_text(const std::string& command = autostart_command());

// Where the entry lives; empty when the user has no settings folder.
std::string autostart_entry_path(const EnvLookup& env = process_environment());

// Writes the entry (on) or removes it (off). `message` tells the user what
// was done, or on failure why nothing was.
bool set_autostart(bool on, std::string& message, const EnvLookup& env = process_environment());

}  // namespace plenwick

// The user's folders as the XDG base directory rules name them: settings
// ($XDG_CONFIG_HOME, else ~/.config), data ($XDG_DATA_HOME, else
// ~/.local/share) and state ($XDG_STATE_HOME, else ~/.local/state). A variable that is not an absolute path is ignored, as
// the rules ask. The environment is read through a lookup, so callers can
// give another one.
#pragma once

#include <functional>
#include <string>

namespace plenwick {

using EnvLookup = std::function<const char*(const char*)>;
EnvLookup process_environment();

// Empty when neither the variable nor a home folder ($HOME, else the
// password database) gives one.
std::string user_config_folder(const EnvLookup& env = process_environment());
std::string user_data_folder(const EnvLookup& env = process_environment());
std::string user_state_folder(const EnvLookup& env = process_environment());

// Creates `folder` and the folders above it that are missing, each with
// `mode` (before the umask). False with `error` set when one cannot be made.
bool make_folders(const std::string& folder, unsigned mode, std::string& error);

}  // namespace plenwick

/*
 * Switches the program's start at login on or off by writing or removing a desktop entry under the
 * user's settings folder. Both directions derive the same path first, and every outcome leaves a
 * sentence for the user in message.
 */
#include "app/autostart_entry.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/atomic_file.h"

namespace plenwick {

std::string autostart_entry_text() {
  // Exec gives no folder, so the program is looked up in PATH at login.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Plenwick\n"
         "Comment=Announce the tasks of the last chosen schedule\n"
         "Exec=plenwick --no-trace --activate\n"
         "Icon=plenwick\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string autostart_entry_path(const EnvLookup& env) {
  const std::string folder = user_config_folder(env);
  return folder.empty() ? std::string() : folder + "/autostart/plenwick.desktop";
}

bool set_autostart(bool on, std::string& message, const EnvLookup& env) {
  const std::string path = autostart_entry_path(env);
  if (path.empty()) {
    message = "cannot find the settings folder: neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  if (!on) {
    // An entry that is already absent counts as removed, so switching off twice succeeds.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      message = "cannot remove " + path + ": " + std::strerror(errno);
      return false;
    }
    message = "Plenwick no longer starts at login (" + path + " is gone).";
    return true;
  }
  std::string error;
  // The folder must exist before the write; if making it fails, the write is not tried and error
  // holds the folder's problem.
  if (!make_folders(path.substr(0, path.rfind('/')), 0700, error) ||
      write_file_atomically(path, autostart_entry_text(), error) != WriteOutcome::written) {
    message = "cannot write " + path + ": " + error;
    return false;
  }
  message = "Plenwick starts at login and activates the last chosen schedule (" + path + ").";
  return true;
}

}  // namespace plenwick

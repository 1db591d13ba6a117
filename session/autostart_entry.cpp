/*
 * Adds or removes the desktop entry that starts the program at login. set_autostart() asks
 * autostart_entry_path() for the place, then either unlinks that file or writes
 * autostart_entry_text() there. The text's default argument runs autostart_command(), so the
 * program's own location is looked up anew at each writing. Nothing is kept in memory between
 * calls: the file's presence is the setting.
 */
#include "session/autostart_entry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <cstring>

#include "base/atomic_file.h"

namespace plenwick {

namespace {

// The program file the PATH gives for `name`; empty when none.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  // An empty part of the PATH means the current folder, and the first match wins: "/usr/bin::/opt"
  // tries "/usr/bin", "." and "/opt" in turn.
  for (std::string_view rest(path);;) {
    const size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// Quoted as desktop entries quote an argument.
std::string quoted_argument(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string autostart_command() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "plenwick";
  const std::string found = on_path("plenwick");
  // Compares the files themselves, not their paths, so a link in the PATH that leads to this
  // program still gives the short name. A failed comparison is false and falls to the full path.
  if (!found.empty() && std::filesystem::equivalent(found, self, error)) return "plenwick";
  return quoted_argument(self.string());
}

std::string autostart_entry_text(const std::string& command) {
  // '%' starts a field code in an entry: a literal one is written twice.
  std::string exec;
  for (const char c : command) exec += c == '%' ? std::string("%%") : std::string(1, c);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Plenwick\n"
         "Comment=Announce the tasks of the last chosen schedule\n"
         "Exec=" + exec + " --no-trace --activate\n"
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
    // An entry that is already missing counts as removed, so switching off twice succeeds.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      message = "cannot remove " + path + ": " + std::strerror(errno);
      return false;
    }
    message = "Plenwick no longer starts at login (" + path + " is gone).";
    return true;
  }
  std::string error;
  // The folder must exist before the file can be written; when it cannot be made, the writing is
  // skipped and `error` keeps that reason.
  if (!make_folders(path.substr(0, path.rfind('/')), 0700, error) ||
      write_file_atomically(path, autostart_entry_text(), error) != WriteOutcome::written) {
    message = "cannot write " + path + ": " + error;
    return false;
  }
  message = "Plenwick starts at login and activates the last chosen schedule (" + path + ").";
  return true;
}

}  // namespace plenwick

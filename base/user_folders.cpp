/*
 * Resolves the user's XDG folders and, as a separate step, creates folder paths. The three lookups
 * share xdg_folder, which takes an absolute variable as it stands and otherwise appends the
 * default to what home_folder finds.
 */
#include "base/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plenwick {
namespace {

std::string home_folder(const EnvLookup& env) {
  if (const char* home = env("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when there is no entry, so found is tested too. pw_dir points into
  // buffer, and the return copies it into a string before the buffer goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string xdg_folder(const EnvLookup& env, const char* variable, const char* below_home) {
  if (const char* value = env(variable); value != nullptr && value[0] == '/') return value;
  const std::string home = home_folder(env);
  return home.empty() ? std::string() : home + "/" + below_home;
}

}  // namespace

EnvLookup process_environment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

std::string user_config_folder(const EnvLookup& env) { return xdg_folder(env, "XDG_CONFIG_HOME", ".config"); }

std::string user_data_folder(const EnvLookup& env) { return xdg_folder(env, "XDG_DATA_HOME", ".local/share"); }

std::string user_state_folder(const EnvLookup& env) { return xdg_folder(env, "XDG_STATE_HOME", ".local/state"); }

bool make_folders(const std::string& folder, unsigned mode, std::string& error) {
  // Starting at index 1 skips the root slash: "/a/b" makes "/a", then "/a/b" on the last pass,
  // when no slash is left.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      error = "cannot create the folder " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat info{};
  // mkdir reports EEXIST for a plain file as well, so the final path still has to prove to be a
  // folder.
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = folder + " is not a folder";
    return false;
  }
  return true;
}

}  // namespace plenwick

/*
 * Looks for signs of a session bus in the environment first and only then asks GIO for its shared
 * connection, so that a null result with an empty `why` means no bus was found.
 */
#include "session/session_bus.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace plenwick {

bool session_bus_present() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0')
    return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return false;
  struct stat info{};
  return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

GDBusConnection* session_bus_connection(std::string* why) {
  if (why != nullptr) why->clear();
  if (!session_bus_present()) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    if (why != nullptr) *why = error != nullptr ? error->message : "no reason given";
    g_clear_error(&error);
    return nullptr;
  }
  // GIO's session connection ends the process by default when the bus closes it; this turns that
  // off.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

}  // namespace plenwick

// The user's session bus, as the program's bus clients (the hand-over of
// later starts, the desktop notifications) reach it.
#pragma once

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace plenwick {

// The session bus is there when its address is given, or when the user's
// runtime folder holds the bus socket (a systemd user session). Without
// either, connecting would start a bus of its own (autolaunch), which no
// other program would share.
bool session_bus_present();

// The process's shared connection to the session bus (a reference the caller
// releases with g_object_unref), or nullptr when there is none: then `why`,
// when given, says why a bus that is there could not be reached (empty when
// there is no bus at all). Losing the bus later leaves the program running.
GDBusConnection* session_bus_connection(std::string* why = nullptr);

}  // namespace plenwick

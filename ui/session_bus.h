// The user's session bus, as the dialog layer's bus clients reach it. Inside
// ui/ only.
#pragma once

typedef struct _GDBusConnection GDBusConnection;

namespace plenwick::ui::detail {

// The session bus is there when its address is given, or when the user's
// runtime folder holds the bus socket (a systemd user session). Without
// either, connecting would start a bus of its own (autolaunch), which no
// other program would share.
bool session_bus_present();

// The process's shared connection to the session bus (a reference the caller
// releases with g_object_unref), or nullptr when there is none. Losing the
// bus later leaves the program running.
GDBusConnection* session_bus_connection();

// Lets go of the name that claim_session_instance made this program own
// (nothing when it owns none). ui::begin_closing calls it first of all.
void release_session_name();

}  // namespace plenwick::ui::detail

// The main window among the desktop's windows: coming forward for a later
// start of the program, and where it may be placed on the screen.
#pragma once

#include <optional>
#include <string>

#include "ui/dialog.h"

namespace plenwick::ui {

// Shows `window` again (from the task bar too) and brings it forward, with
// the launcher's startup ID or XDG activation token when one came with the
// request (empty: none). Any thread; nothing while the window is closed.
void bring_forward_for_launcher(Dialog& window, const std::string& activation_token);

// The work area (the screen less its panels, in screen pixels) of the screen
// that holds the centre of `where`, or of the first screen when none does;
// nothing when the program may not place its windows itself (Wayland) or
// there is no screen. Any thread.
std::optional<Rect> placement_area(const Rect& where);

}  // namespace plenwick::ui

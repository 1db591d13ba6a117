// Where the main window opens when it was left at a remembered place: the
// screen may have changed since (another monitor, a smaller resolution), so
// the window is moved the least that keeps it within the screen.
#pragma once

#include "session/remembered_choices.h"
#include "ui/dialog.h"

namespace plenwick {

// The window of size `window` (its x and y unused) placed at `place`, moved
// into `area` (the screen's work area): whole when it fits, else its top
// left corner at the area's. Before the window first shows, its size lacks
// the window manager's frame; the remembered size has it. A window manager
// may put the window up to its frame's size beyond the place asked for, so
// the frame counts twice.
ui::Rect place_within(const WindowPlace& place, const ui::Rect& window, const ui::Rect& area);

}  // namespace plenwick

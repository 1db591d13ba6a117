// The busy cursor over every window of the program, for work that goes on
// while the windows stay usable (a mail being sent).
#pragma once

namespace plenwick::ui {

// Shows (true) or takes back (false) the busy cursor; calls nest. Any
// thread: the change is made on the GUI thread.
void show_busy_cursor(bool on);

}  // namespace plenwick::ui

// The drop-down list of a combo box, drawn by the dialog layer instead of
// GTK's menu. GTK's menu holds a menu item per row and is a window as tall as
// all of them: building it takes seconds for a few thousand rows, and past
// about 1,300 rows the display server refuses a window that tall. This list
// is a popover of bounded height below the box, holding a list view that
// draws only the rows scrolled into view, all of one height. Kept apart from
// the toolkit's headers; the widgets are GTK widgets (the toolkit's handles).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plenwick::ui::detail::gtk {

// Makes combo box `combo` call `requested` whenever the user asks for its
// list (its button, Alt+Down, the accessibility action "press") instead of
// showing GTK's menu.
void take_over_drop_down(void* combo, std::function<void()> requested);

// Whether the arrow of `combo` takes clicks: GTK's own rule (only while its
// own list has rows) would keep it off, as that list stays empty.
void enable_drop_down(void* combo, bool enabled);

// Shows the list of `combo` with `rows` (UTF-8), row `current` selected and
// in view (-1: none), the keyboard on it; nothing when there are no rows. A click on a row or Enter calls
// `picked` with the row's index once the list has closed; Escape or a click
// elsewhere closes it with nothing picked.
void open_drop_down_list(void* combo, const std::vector<std::string>& rows, int current,
                         std::function<void(int)> picked);
void close_drop_down_list(void* combo);
bool drop_down_list_open(void* combo);
// The list view of `combo` while its list is open, else nullptr.
void* drop_down_list_view(void* combo);

// How many rows the list shows at most before it scrolls.
inline constexpr int drop_down_rows_shown = 12;

}  // namespace plenwick::ui::detail::gtk

// What the dialog layer asks of GTK beneath the toolkit. Kept apart from the
// toolkit's headers; the widgets are GTK widgets (the toolkit's handles).
#pragma once

namespace plenwick::ui::detail::gtk {

// Puts a top-level window in a window group of its own, so that another
// window's input grab (the toolkit's file chooser takes one) does not keep
// input from it. Which windows take input is the dialog layer's own rule.
void own_window_group(void* window);

// Scroll bars of a scrolled widget (list box, multi-line edit box) always
// drawn, not overlaid only while the pointer is over it.
void classic_scroll_bars(void* widget);

// Makes `widget` the focus widget of top-level `window` without making the
// window active: it has the keyboard once the user turns to the window.
void set_focus_quietly(void* window, void* widget);

// The focus widget of top-level `window` (nullptr when none), and whether
// `widget` is `ancestor` or lies inside it.
void* focus_widget(void* window);
bool contains(void* ancestor, void* widget);

// Marks a push button as the default one in the theme's way.
void mark_default(void* button);

}  // namespace plenwick::ui::detail::gtk

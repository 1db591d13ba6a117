// What the dialog layer asks of GTK beneath the toolkit. Kept apart from the
// toolkit's headers; the widgets are GTK widgets (the toolkit's handles).
#pragma once

#include <string>
#include <vector>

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

// What assistive technology (a screen reader, through AT-SPI) learns of a
// window or control. Texts are UTF-8.

// The widget of a control that takes the keyboard: the one inside a
// scrolled list or text view, a combo box's entry, else the control itself.
void* keyboard_widget(void* control);

// The name of a control. A control whose toolkit handle wraps the widget
// that takes the focus (a scrolled list or text view, a combo box's entry)
// names that widget too.
void set_accessible_name(void* widget, const char* name);
// `label` is the visible label of `widget` (labelled-by and label-for).
void set_labelled_by(void* widget, void* label);

enum class WindowRole { dialog, alert };
void set_window_role(void* window, WindowRole role);
void set_accessible_description(void* widget, const char* description);

// The program's top-level window that the window manager has made active
// (it holds the keyboard), whether one of ours or the toolkit's (a file
// chooser); nullptr when none is.
void* active_window();
// Makes top-level `window` the active one (raised, with the keyboard). While
// a window of ours holds the keyboard the request carries on the user's own
// act (a window closed), so window managers honour it.
void present(void* window);
// Brings top-level `window` forward for a launcher's request: with its
// startup ID (X11) or XDG activation token (Wayland), which also ends the
// launcher's busy cursor; empty when the launcher gave none.
void present_for_launcher(void* window, const char* startup_id);
// Asks for top-level `window`, not shown yet, to open with its frame's
// corner at x, y on the screen.
void move_before_shown(void* window, int x, int y);
// Whether the program may place its windows itself (X11; not on Wayland).
bool windows_placed_by_program();
// Once top-level `window` is on the screen (the window manager has mapped
// it), it is stacked right below top-level `sibling`, if that is still shown.
void stack_below_when_shown(void* window, void* sibling);

// Whether the display gives every window that opens the keyboard, whatever
// the window asks (a Wayland compositor does).
bool new_windows_take_keyboard();

// Whether the event being handled is a key press or release (typing, not
// a click or a call from outside such as the accessibility bus).
bool handling_key();

// Once top-level `window` is on the screen, it is made the active one
// (present), should the window manager not have given it the keyboard: a
// window manager that prevents focus stealing (mutter) weighs a window opened
// without the user's own input event (a press through the accessibility
// action) as stealing.
void present_when_shown(void* window);

// Keeps top-level `window` above top-level `parent` (transient for it),
// without tying its life to the parent's.
void set_transient_for(void* window, void* parent);

// The key that orders UTF-8 text as the toolkit's sorted lists do (the
// user's collation, without regard to case): keys compare byte by byte.
std::string collation_key(const char* utf8);

}  // namespace plenwick::ui::detail::gtk

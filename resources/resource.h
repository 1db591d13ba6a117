// Dialog resource tables: plain data that describes every numbered dialog of
// the program (caption, size and style, and per control its number, kind,
// text, place and style). Nothing here depends on the windowing toolkit; the
// dialog layer in ui/ builds the real windows from these tables.
//
// Positions and sizes are in dialog units. One table per dialog lives in its
// own pair of files, resources/dialog_NNN.h (control numbers and the accessor)
// and resources/dialog_NNN.cpp (the table itself), for example:
//
//   // resources/announcement_table.cpp
//   const DialogTemplate& dialog_142() {
//     static constexpr ControlTemplate controls[] = {
//         {1050, ControlKind::edit, L"", 15, 14, 276, 65,
//          style::multi_line | style::horizontal_scroll | style::want_return},
//         {1, ControlKind::push_button, L"OK", 183, 84, 50, 14, style::default_button},
//         {2, ControlKind::push_button, L"Cancel", 241, 84, 50, 14},
//     };
//     static constexpr DialogTemplate table{142, L"Announcement", 306, 112,
//         dialog_style::caption | dialog_style::system_menu | dialog_style::maximize_box,
//         controls};
//     return table;
//   }
#pragma once

#include <cstdint>
#include <span>

namespace plenwick::resources {

// Number of a control that has none in the table (labels, some group boxes).
inline constexpr int no_id = -1;

// Control numbers with a fixed meaning in every dialog.
inline constexpr int id_ok = 1;      // ends the dialog with the OK result
inline constexpr int id_cancel = 2;  // ends the dialog with the cancel result

enum class ControlKind {
  push_button,   // push button; style::default_button marks the default one
  static_text,   // static text (label)
  group_box,     // frame around other controls, with or without a caption
  edit,          // edit box, one line or several (style::multi_line)
  check_box,     // check box that toggles itself when clicked
  combo_box,     // drop-down combo box with an editable field
  list_box,      // list box with a single selection
  progress_bar,  // progress bar
  tab_control,   // tab control whose pages are child dialogs
};

// Style flags of a control (combine with |).
namespace style {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t default_button = 1u << 0;     // push button: the default one (Enter)
inline constexpr std::uint32_t password = 1u << 1;           // edit: shows bullets
inline constexpr std::uint32_t multi_line = 1u << 2;         // edit: several lines
inline constexpr std::uint32_t read_only = 1u << 3;          // edit: cannot be typed into
inline constexpr std::uint32_t horizontal_scroll = 1u << 4;  // edit: scrolls sideways, no wrapping
inline constexpr std::uint32_t vertical_scroll = 1u << 5;    // edit, list box: vertical scroll bar
inline constexpr std::uint32_t want_return = 1u << 6;        // multi-line edit: Enter makes a new line
inline constexpr std::uint32_t sorted = 1u << 7;             // combo box, list box: list kept sorted
inline constexpr std::uint32_t hidden = 1u << 8;             // not visible when the dialog opens
inline constexpr std::uint32_t disabled = 1u << 9;           // disabled when the dialog opens
inline constexpr std::uint32_t border = 1u << 10;            // list box, static: a border
inline constexpr std::uint32_t notify = 1u << 11;            // list box: notifies its parent (always on)
}  // namespace style

// Style flags of a dialog (combine with |).
namespace dialog_style {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t caption = 1u << 0;       // title bar
inline constexpr std::uint32_t system_menu = 1u << 1;   // system menu and close box
inline constexpr std::uint32_t minimize_box = 1u << 2;
inline constexpr std::uint32_t maximize_box = 1u << 3;
inline constexpr std::uint32_t modal_frame = 1u << 4;
inline constexpr std::uint32_t centered = 1u << 5;      // centred on the screen when it opens
inline constexpr std::uint32_t foreground = 1u << 6;    // brought to the foreground when it opens
inline constexpr std::uint32_t child = 1u << 7;         // a page without caption inside another window
inline constexpr std::uint32_t alert = 1u << 8;         // tells the user something: read out when it appears
}  // namespace dialog_style

struct ControlTemplate {
  int id = no_id;                // control number, no_id for none
  ControlKind kind = ControlKind::static_text;
  const wchar_t* text = L"";     // initial text (caption for buttons, boxes)
  int x = 0, y = 0;              // position in dialog units
  int cx = 0, cy = 0;            // size in dialog units
  std::uint32_t styles = style::none;
};

// The accessible name of a control that has no visible label beside it (a
// screen reader says it when the control takes the focus).
struct ControlName {
  int id = no_id;
  const wchar_t* name = L"";
};

struct DialogTemplate {
  int id = 0;                    // dialog resource number
  const wchar_t* caption = L"";
  int cx = 0, cy = 0;            // client size in dialog units
  std::uint32_t styles = dialog_style::none;
  std::span<const ControlTemplate> controls;  // in the order of the resource
  std::span<const ControlName> names = {};    // fields without a visible label
};

// The file choosers' filter for schedule files: schedules first, then every
// file (the toolkit's "description|pattern|..." form).
inline constexpr const wchar_t* schedule_chooser_filter = L"Plenwick schedules (*.schl)|*.schl|All files|*";
inline constexpr const wchar_t* schedule_extension = L"schl";

// Finds a control in a table by number; nullptr when the table has none.
const ControlTemplate* find_control(const DialogTemplate& table, int id);

}  // namespace plenwick::resources

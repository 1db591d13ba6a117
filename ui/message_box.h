// Message boxes: a text, one "OK" button, the title "Plenwick", owned by a window.
#pragma once

#include <string>

namespace plenwick::ui {

class Dialog;

inline constexpr const wchar_t* application_name = L"Plenwick";
// The table number that message boxes carry (testing::find_dialog finds them by it).
inline constexpr int message_box_template_id = 0xFFFF;

// Shows `text` in a message box with an OK button and the title "Plenwick",
// modal to `owner` (nullptr: no owner) and to every other window of the
// program, and blocks until the user closes it. Any thread (a worker waits
// while the GUI thread goes on serving the other windows). Returns id_ok, or
// id_cancel when the program is closing. Escape and the close box close it as OK does.
int message_box(const Dialog* owner, const std::wstring& text);

}  // namespace plenwick::ui

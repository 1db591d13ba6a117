// Message boxes: a text, one "OK" button, the title "Plenwick", owned by a window.
#pragma once

#include <string>
#include <vector>

namespace plenwick::ui {

class Dialog;

inline constexpr const wchar_t* application_name = L"Plenwick";
// The table number that message boxes carry (testing::find_dialog finds them by it).
inline constexpr int message_box_template_id = 0xFFFF;

// The table number of question boxes, and the number of a question's
// button by its index (testing::find_dialog and click find them by these).
inline constexpr int question_box_template_id = 0xFFFE;
inline constexpr int question_button_id(int index) { return 200 + index; }

// Asks `text` in a box like a message box, with a row of `buttons` (the
// first is the default, taken by Enter), modal to `owner` and to every other
// window of the program. Blocks until the user answers; any thread. Returns
// the index of the button pressed, `cancel_index` for Escape and the close
// box, or -1 when the program is closing.
int ask_question(const Dialog* owner, const std::wstring& text, const std::vector<std::wstring>& buttons,
                 int cancel_index);

// Shows `text` in a message box with an OK button and the title "Plenwick",
// modal to `owner` (nullptr: no owner) and to every other window of the
// program, and blocks until the user closes it. Any thread (a worker waits
// while the GUI thread goes on serving the other windows). Returns id_ok, or
// id_cancel when the program is closing. Escape and the close box close it as OK does.
int message_box(const Dialog* owner, const std::wstring& text);

}  // namespace plenwick::ui

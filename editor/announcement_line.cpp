/*
 * Sets the text first, then starts a one-shot timer whose callback blanks the line through its own
 * copy of the control.
 */
#include "editor/announcement_line.h"

namespace plenwick {

AnnouncementLine::AnnouncementLine(ui::Control line, std::chrono::milliseconds show_time)
    : line_(line), show_time_(show_time), clear_([line]() mutable { line.set_text(L""); }) {}

void AnnouncementLine::show(const std::wstring& text) {
  line_.set_text(text);
  clear_.start_once(show_time_.load());
}

}  // namespace plenwick

#include "app/announcement.h"

#include "app/announcement_composition.h"
#include "base/shortened_text.h"
#include "resources/announcement_table.h"

using namespace plenwick;

namespace {

// What the box shows at most: lines cut at this many characters (the box
// shows about sixty and scrolls sideways), and this many lines. Longer
// texts would only cost time to lay out.
constexpr std::size_t shown_line_characters = 256;
constexpr std::size_t shown_lines = 1000;

}  // namespace

Announcement::Announcement(ui::Dialog* owner, const Periods& periods)
    : ui::Dialog(resources::dialog_142(), owner),
      fill_delay_(periods.box_fill_delay),
      show_time_(periods.box_show_time) {}

void Announcement::set_announcement_text(const std::wstring& text) {
  std::lock_guard<std::mutex> guard(mutex_);
  text_ = text;
}

std::wstring Announcement::announcement_text() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return text_;
}

void Announcement::fill_text_box(const std::wstring& text) {
  const std::wstring whole = with_single_line_breaks(text);
  std::wstring shown = shortened_text(whole, shown_line_characters, shown_lines);
  ui::Control box = control(resources::dialog142::text_box);
  if (shown == whole) {
    box.set_text(whole);
  } else {
    box.set_shortened_text(shown, whole);
  }
}

void Announcement::show_modally(const std::stop_token& stop) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    showing_stop_ = stop;
  }
  run_modal();
  // However the window ended, its timers do nothing more to it.
  fill_timer_.stop();
  close_timer_.stop();
}

bool Announcement::on_init_dialog() {
  bool stopped = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopped = showing_stop_.stop_requested();
  }
  if (stopped) {
    end_dialog(ui::id_cancel);  // retired before its window opened
    return true;
  }
  fill_timer_.start_once(fill_delay_);
  return true;
}

void Announcement::fill_then_wait() {
  if (!is_open()) return;
  fill_text_box(announcement_text());
  close_timer_.start_once(show_time_);
}

void Announcement::empty_and_close() {
  if (!is_open()) return;
  set_announcement_text(L"");
  end_dialog(ui::id_cancel);
}

void Announcement::cancel_dialog() { end_dialog(ui::id_cancel); }

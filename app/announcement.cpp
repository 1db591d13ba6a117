#include "app/announcement.h"

#include "app/announcement_composition.h"
#include "base/shortened_text.h"
#include "base/text_codec.h"
#include "base/thread_group.h"
#include "resources/announcement_table.h"
#include "ui/desktop_notification.h"
#include "ui/message_box.h"

using namespace plenwick;

namespace {

// What the box shows at most: lines cut at this many characters (the box
// shows about sixty and scrolls sideways), and this many lines. Longer
// texts would only cost time to lay out.
constexpr std::size_t shown_line_characters = 256;
constexpr std::size_t shown_lines = 1000;

// Said once per program when the user asked for notifications and the
// desktop has no service to show them.
constexpr const wchar_t* no_notification_service =
    L"No desktop notification service answers, so announcements are shown in their own windows.";
std::atomic<bool> told_no_service{false};

ui::NotificationUrgency urgency_of(Category category) {
  return category == Category::now ? ui::NotificationUrgency::Critical : ui::NotificationUrgency::Normal;
}

}  // namespace

Announcement::Announcement(ui::Dialog* owner, const Periods& periods, Category category,
                           std::function<bool()> as_notifications)
    : ui::Dialog(resources::dialog_142(), owner),
      fill_delay_(periods.box_fill_delay),
      show_time_(periods.box_show_time),
      category_(category),
      as_notifications_(std::move(as_notifications)) {}

Announcement::~Announcement() { withdraw(); }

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
  const bool chosen = as_notifications_ && as_notifications_();
  if (chosen || ui::opening_would_take_keyboard(*this)) {
    if (show_as_notification(stop)) return;
    if (chosen && !told_no_service.exchange(true)) ui::message_box(owner(), no_notification_service);
  }
  withdraw();  // a notification of an earlier showing does not stay beside the window
  {
    std::lock_guard<std::mutex> guard(mutex_);
    showing_stop_ = stop;
  }
  run_modal();
  // However the window ended, its timers do nothing more to it.
  fill_timer_.stop();
  close_timer_.stop();
}

bool Announcement::show_as_notification(const std::stop_token& stop) {
  const std::wstring text = announcement_text();
  ui::DesktopNotification notification;
  notification.summary = NarrowText(resources::dialog_142().caption);
  notification.body = NarrowText(with_single_line_breaks(text));
  notification.urgency = urgency_of(category_);
  notification.stays_until_withdrawn = true;  // the next cycle replaces it
  const std::uint32_t id = ui::show_desktop_notification(notification, notification_.load());
  if (id == 0) return false;
  notification_.store(id);
  // The announcement lasts as long as its window would, so the cycle keeps
  // its pace; then its text is emptied as the window's would be.
  sleep_unless_stopped(stop, fill_delay_ + show_time_);
  set_announcement_text(L"");
  return true;
}

void Announcement::withdraw() { ui::withdraw_desktop_notification(notification_.exchange(0)); }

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

// The announcement window (dialog 142): one category of tasks in a text box.
// The window fills and closes itself with the toolkit's timers: blank for the
// fill delay, then the announcement text, which is emptied after the show
// time as the window cancels itself.
//
// Where a window would take the keyboard from another window of the program
// in use (on Wayland), or when the user chose so, the announcement is shown
// as a desktop notification instead, for as long as the window would show,
// and stays until the next showing of its category replaces it or the
// category has nothing to announce.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "app/announcement_composition.h"
#include "app/periods.h"
#include "app/window_access.h"
#include "ui/dialog.h"
#include "ui/timer.h"

class Announcement : public plenwick::ui::Dialog, public plenwick::AnnouncementWindow {
 public:
  // `as_notifications` tells whether the user chose every announcement as
  // a desktop notification (read at every showing).
  explicit Announcement(plenwick::ui::Dialog* owner = nullptr, const plenwick::Periods& periods = {},
                        plenwick::Category category = plenwick::Category::now,
                        std::function<bool()> as_notifications = {});
  ~Announcement() override;

  void set_announcement_text(const std::wstring& text) override;
  std::wstring announcement_text() const override;
  void fill_text_box(const std::wstring& text) override;
  void show_modally(const std::stop_token& stop) override;
  void cancel_dialog() override;
  void withdraw() override;

 protected:
  bool on_init_dialog() override;

 private:
  void fill_then_wait();  // the fill delay has passed
  void empty_and_close();  // the show time has passed
  // Shows the text as a desktop notification for the window's time; false
  // when no notification service answers.
  bool show_as_notification(const std::stop_token& stop);

  const std::chrono::milliseconds fill_delay_;
  const std::chrono::milliseconds show_time_;
  const plenwick::Category category_;
  const std::function<bool()> as_notifications_;
  mutable std::mutex mutex_;
  std::stop_token showing_stop_;  // of the showing under way
  std::wstring text_;  // written by the announcement thread and the timers
  std::atomic<std::uint32_t> notification_{0};  // the one on the desktop, 0 none
  plenwick::ui::Timer fill_timer_{[this] { fill_then_wait(); }};
  plenwick::ui::Timer close_timer_{[this] { empty_and_close(); }};
};

// The announcement window (dialog 142): one category of tasks in a text box.
// The window fills and closes itself with the toolkit's timers: blank for the
// fill delay, then the announcement text, which is emptied after the show
// time as the window cancels itself.
#pragma once

#include <mutex>
#include <stop_token>
#include <string>

#include "app/periods.h"
#include "app/window_access.h"
#include "ui/dialog.h"
#include "ui/timer.h"

class Announcement : public plenwick::ui::Dialog, public plenwick::AnnouncementWindow {
 public:
  explicit Announcement(plenwick::ui::Dialog* owner = nullptr, const plenwick::Periods& periods = {});

  void set_announcement_text(const std::wstring& text) override;
  std::wstring announcement_text() const override;
  void fill_text_box(const std::wstring& text) override;
  void show_modally(const std::stop_token& stop) override;
  void cancel_dialog() override;

 protected:
  bool on_init_dialog() override;

 private:
  void fill_then_wait();  // the fill delay has passed
  void empty_and_close();  // the show time has passed

  const std::chrono::milliseconds fill_delay_;
  const std::chrono::milliseconds show_time_;
  mutable std::mutex mutex_;
  std::stop_token showing_stop_;  // of the showing under way
  std::wstring text_;  // written by the announcement thread and the timers
  plenwick::ui::Timer fill_timer_{[this] { fill_then_wait(); }};
  plenwick::ui::Timer close_timer_{[this] { empty_and_close(); }};
};

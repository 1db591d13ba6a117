// The announcement window (dialog 142): one category of tasks in a text box,
// filled and closed by its auto-close thread.
#pragma once

#include <mutex>
#include <stop_token>
#include <string>

#include "app/window_access.h"
#include "ui/dialog.h"

class Announcement : public plenwick::ui::Dialog, public plenwick::AnnouncementWindow {
 public:
  explicit Announcement(plenwick::ui::Dialog* owner = nullptr);

  void set_announcement_text(const std::wstring& text) override;
  std::wstring announcement_text() const override;
  void fill_text_box(const std::wstring& text) override;
  void show_modally(const std::stop_token& stop) override;
  void cancel_dialog() override;

 protected:
  bool on_init_dialog() override;

 private:
  mutable std::mutex mutex_;
  std::stop_token showing_stop_;  // of the showing under way
  std::wstring text_;  // written by the announcement thread and the auto-close thread
};

// The "Create schedule" dialog (resource 132): enters and removes tasks,
// links two tasks with a delay, sets the beginning year and saves the
// schedule. It edits the given schedule in place while other threads (the
// engine, the announcements) read it, so every walk and every edit holds the
// schedule's lock, and never while a window is being asked for anything.
// Escape and the close box end it at once when nothing has changed since it
// opened or was last saved; otherwise they first ask whether to save.
#pragma once

#include <chrono>
#include <string>

#include "editor/announcement_line.h"
#include "model/minute_clock.h"
#include "model/schedule.h"
#include "ui/dialog.h"

namespace Schedule {

class Phan_len_lich_cac_viec_dialog : public plenwick::ui::Dialog {
 public:
  // The schedule stays the caller's; it must outlive the dialog.
  explicit Phan_len_lich_cac_viec_dialog(plenwick::ScheduleMap& schedule,
                                         plenwick::ui::Dialog* owner = nullptr);

  // The local time the year message reads (the C library's by default).
  void set_clock(plenwick::LocalTimeSource clock);
  // How long the announcement line shows a message (200 ms by default).
  void set_announcement_time(std::chrono::milliseconds show_time);

 protected:
  bool on_init_dialog() override;
  void on_cancel() override;

 private:
  void refresh();
  void update_task_caption();
  void toggle_task();
  void show_link_delay(int changed_box);
  void make_link();
  // True once the schedule is written.
  bool save();
  void year_edited();

  // Whether `name` may become a task; tells the user when not.
  bool accept_new_task_name(const std::wstring& name);
  // Writes the schedule to `path` on a worker thread; tells the user when it
  // failed. True once written.
  bool write_to(const std::wstring& path);

  plenwick::ScheduleMap& schedule_;
  plenwick::LocalTimeSource clock_;
  plenwick::AnnouncementLine announcement_;
  bool unsaved_ = false;  // the schedule changed since the dialog opened or last saved it
};

// "Create ...": runs the editor modally on `schedule`, owned by `owner`.
void run_schedule_editor(plenwick::ui::Dialog& owner, plenwick::ScheduleMap& schedule);

}  // namespace Schedule

// The "Listing all tasks" dialog (resource 131): lists the names of the tasks
// in one state at a time. It only reads the schedule, under its lock, while
// the engine may be rewriting the tasks' statuses.
#pragma once

#include "model/minute_clock.h"
#include "model/schedule.h"
#include "tasklist/listing.h"
#include "ui/dialog.h"

namespace Schedule {

class Danh_sach_cac_viec_dang_tien_hanh_dialog : public plenwick::ui::Dialog {
 public:
  // The schedule stays the caller's; it must outlive the dialog. Only its
  // task list is read (the map's lock guards the walk).
  explicit Danh_sach_cac_viec_dang_tien_hanh_dialog(plenwick::ScheduleMap& schedule,
                                                    plenwick::ui::Dialog* owner = nullptr);

  // The local time "Today" reads (the C library's by default).
  void set_clock(plenwick::LocalTimeSource clock);

 protected:
  bool on_init_dialog() override;

 private:
  void list(plenwick::Listing listing);
  std::wstring listing_name(plenwick::Listing listing) const;

  plenwick::ScheduleMap& schedule_;
  plenwick::LocalTimeSource clock_;
};

// "View ...": runs the viewer modally on the tasks of `schedule`, owned by `owner`.
void run_task_list_viewer(plenwick::ui::Dialog& owner, plenwick::ScheduleMap& schedule);

}  // namespace Schedule

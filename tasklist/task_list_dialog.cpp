/*
 * Four buttons share one list box, and each click replaces its contents with the names of the
 * tasks in that button's state. The constructor ties the clicks to list(), which labels the box
 * for screen readers, collects the names from the schedule, widens them and hands them over in one
 * call. Nothing here refreshes the box between clicks, so it keeps showing the state as of the
 * last one.
 */
#include "tasklist/task_list_dialog.h"

#include <string>
#include <vector>

#include "base/text_codec.h"
#include "resources/task_list_table.h"
#include "resources/program_icon.h"

namespace Schedule {

namespace ids = plenwick::resources::dialog131;
using plenwick::Listing;

Danh_sach_cac_viec_dang_tien_hanh_dialog::Danh_sach_cac_viec_dang_tien_hanh_dialog(
    plenwick::ScheduleMap& schedule, plenwick::ui::Dialog* owner)
    : Dialog(plenwick::resources::dialog_131(), owner),
      schedule_(schedule),
      clock_(plenwick::system_local_time) {
  bind(Event::click, ids::id_finished, [this] { list(Listing::finished); });
  bind(Event::click, ids::id_going_on, [this] { list(Listing::going_on); });
  bind(Event::click, ids::id_may_going_on, [this] { list(Listing::may_going_on); });
  bind(Event::click, ids::id_today, [this] { list(Listing::today); });
}

void Danh_sach_cac_viec_dang_tien_hanh_dialog::set_clock(plenwick::LocalTimeSource clock) {
  // An empty source falls back to the system clock, so list() can call clock_ without checking it.
  clock_ = clock ? std::move(clock) : plenwick::LocalTimeSource(plenwick::system_local_time);
}

bool Danh_sach_cac_viec_dang_tien_hanh_dialog::on_init_dialog() {
  set_icon(plenwick::resources::icon_program);
  return true;
}

// The name of the button that shows `listing`: what a screen reader calls the list then.
std::wstring Danh_sach_cac_viec_dang_tien_hanh_dialog::listing_name(Listing listing) const {
  int button = ids::id_finished;
  switch (listing) {
    case Listing::finished: button = ids::id_finished; break;
    case Listing::going_on: button = ids::id_going_on; break;
    case Listing::may_going_on: button = ids::id_may_going_on; break;
    case Listing::today: button = ids::id_today; break;
  }
  // Taking the name from the dialog's own table keeps it equal to the button's caption; a button
  // absent there gives an empty name.
  const auto* c = plenwick::resources::find_control(table(), button);
  return c != nullptr ? c->text : L"";
}

// Replaces the list with the names of the tasks of one state.
void Danh_sach_cac_viec_dang_tien_hanh_dialog::list(Listing listing) {
  plenwick::ui::Control box = control(ids::id_list);
  box.set_accessible_name(listing_name(listing));
  // The clock is read anew at each click on Today; the other listings pass 0.
  const int minutes_left = listing == Listing::today ? plenwick::minutes_left_in_day(clock_()) : 0;
  // The names are copies, so the widening below no longer touches the schedule.
  const std::vector<std::string> names = plenwick::names_listed(schedule_, listing, minutes_left);
  std::vector<std::wstring> shown;
  shown.reserve(names.size());
  for (const std::string& name : names) shown.push_back(plenwick::WidenText(name));
  box.set_items(std::move(shown));  // at once, sorted by the list
}

void run_task_list_viewer(plenwick::ui::Dialog& owner, plenwick::ScheduleMap& schedule) {
  Danh_sach_cac_viec_dang_tien_hanh_dialog viewer(schedule, &owner);
  viewer.run_modal();
}

}  // namespace Schedule

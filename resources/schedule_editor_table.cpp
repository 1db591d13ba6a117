/*
 * Describes the schedule editor window using the control numbers of namespace dialog132. The left
 * frame joins two tasks with a delay and holds the year, the upper right one edits a task name,
 * the lower right one holds Update and Save, and the bottom one shows the announcement line. The
 * table refers to the control array through a span, so both are static.
 */
#include "resources/schedule_editor_table.h"

namespace plenwick::resources {

const DialogTemplate& dialog_132() {
  using K = ControlKind;
  using namespace dialog132;
  // The controls are laid out in columns that must move together: the day, hour and minute boxes
  // start at x 17, 73 and 129, with their labels at 18, 74 and 129 above them. The last frame has
  // no_id, so find_control cannot return it, whereas the three numbered frames can be looked up.
  static constexpr ControlTemplate controls[] = {
      {id_save, K::push_button, L"Save", 345, 119, 50, 14, style::default_button},
      {id_first_task, K::combo_box, L"", 17, 31, 212, 16, style::sorted},
      {id_next_task, K::combo_box, L"", 17, 60, 211, 12, style::sorted},
      {id_days, K::combo_box, L"", 17, 97, 38, 16, style::sorted},
      {id_hours, K::combo_box, L"", 73, 97, 37, 12, style::sorted},
      {id_minutes, K::combo_box, L"", 129, 97, 37, 14, style::sorted},
      {id_update, K::push_button, L"Update", 261, 120, 50, 14},
      {id_task, K::push_button, L"Task", 378, 29, 36, 15},
      {id_task_name, K::edit, L"", 243, 30, 129, 14, style::horizontal_scroll},
      {id_link, K::push_button, L"Link", 181, 97, 50, 14},
      {id_announcement, K::static_text, L"Annoucement", 18, 162, 385, 12},
      {id_year, K::combo_box, L"", 117, 123, 48, 30, style::sorted},
      {id_first_task_label, K::static_text, L"First Task", 19, 22, 32, 8},
      {id_next_task_label, K::static_text, L"Next Task", 19, 48, 33, 8},
      {id_days_label, K::static_text, L"Day", 18, 85, 31, 9},
      {id_hours_label, K::static_text, L"Hour", 74, 86, 16, 8},
      {id_minutes_label, K::static_text, L"Minute", 129, 86, 22, 8},
      {id_year_label, K::static_text, L"Beginning year", 24, 126, 90, 8},
      {id_tasks_label, K::static_text, L"Tasks", 245, 18, 19, 8},
      {id_link_frame, K::group_box, L"", 14, 8, 221, 134},
      {id_announcement_frame, K::group_box, L"", 14, 152, 403, 31},
      {id_task_frame, K::group_box, L"", 238, 8, 180, 69},
      {no_id, K::group_box, L"", 238, 85, 179, 57},
  };
  // The name id comes from dialog132 and is 132. No names are passed, so the names span stays
  // empty.
  static constexpr DialogTemplate table{
      id, L"Create schedule", 432, 198,
      dialog_style::modal_frame | dialog_style::caption | dialog_style::system_menu |
          dialog_style::minimize_box | dialog_style::centered | dialog_style::foreground,
      controls};
  return table;
}

}  // namespace plenwick::resources

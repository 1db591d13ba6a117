/*
 * Describes the task list window using the numbers of namespace dialog131: a sorted list above
 * five buttons. Controls, names and table are static, because the table holds only spans and
 * callers receive a reference.
 */
#include "resources/task_list_table.h"

namespace plenwick::resources {

const DialogTemplate& dialog_131() {
  using K = ControlKind;
  using namespace dialog131;
  // Hide carries id_cancel, so it shares the fixed cancel meaning. The buttons fill one row from x
  // = 7 to 259 + 50 = 309 within a width of 316, which leaves little room for wider captions.
  static constexpr ControlTemplate controls[] = {
      {id_going_on, K::push_button, L"Going on", 70, 163, 50, 14, style::default_button},
      {id_hide, K::push_button, L"Hide", 259, 163, 50, 14},
      {id_list, K::list_box, L"", 22, 17, 268, 115,
       style::sorted | style::border | style::vertical_scroll | style::notify},
      {id_finished, K::push_button, L"Finished", 7, 163, 50, 14},
      {id_today, K::push_button, L"Today", 194, 163, 50, 14},
      {id_may_going_on, K::push_button, L"May going on", 128, 163, 54, 14},
  };
  // The list is named after the listing it shows (the viewer renames it).
  static constexpr ControlName names[] = {{id_list, L"Tasks"}};
  static constexpr DialogTemplate table{
      id, L"Listing all tasks", 316, 184,
      dialog_style::modal_frame | dialog_style::caption | dialog_style::system_menu |
          dialog_style::minimize_box | dialog_style::centered,
      controls, names};
  return table;
}

}  // namespace plenwick::resources

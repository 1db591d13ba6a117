/*
 * Describes a page of five check boxes that is placed inside another window, hence the child style
 * and the empty caption. The table is static, so the reference handed out stays valid.
 */
#include "resources/option_page_table.h"

namespace plenwick::resources {

const DialogTemplate& dialog_130() {
  using namespace dialog130;
  // The four task boxes stand 14 units apart; the last box follows after 24, which sets it off as
  // a separate choice. A template has no field for a checked state.
  static constexpr ControlTemplate controls[] = {
      {present_tasks, ControlKind::check_box, L"Present tasks", 32, 19, 59, 10},
      {past_tasks, ControlKind::check_box, L"Past tasks", 32, 33, 49, 10},
      {going_on_tasks, ControlKind::check_box, L"Going on tasks", 32, 47, 63, 10},
      {may_going_on_tasks, ControlKind::check_box, L"May going on tasks", 32, 61, 77, 10},
      {as_notifications, ControlKind::check_box, L"Announce as desktop notifications", 32, 85, 150, 10},
  };
  static constexpr DialogTemplate table{id, L"", 333, 165, dialog_style::child, controls};
  return table;
}

}  // namespace plenwick::resources

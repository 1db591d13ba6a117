#include "resources/configuration_page_table.h"

namespace plenwick::resources {

const DialogTemplate& dialog_105() {
  using namespace dialog105;
  static constexpr ControlTemplate controls[] = {
      {no_id, ControlKind::static_text, L"Settings :", 17, 14, 108, 8},
      // Only "Schedule..." sets the path: the box shows it (selectable,
      // copyable) and takes no typing.
      {path_edit, ControlKind::edit, L"", 16, 43, 239, 12, style::horizontal_scroll | style::read_only},
      {schedule_button, ControlKind::push_button, L"Schedule...", 271, 42, 50, 14},
  };
  // The label above the box says "Settings"; a screen reader also says
  // what the box holds.
  static constexpr ControlName names[] = {{path_edit, L"Settings: schedule file"}};
  static constexpr DialogTemplate table{id, L"", 353, 184, dialog_style::child, controls, names};
  return table;
}

}  // namespace plenwick::resources

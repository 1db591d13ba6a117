/*
 * Holds the layout of the announcement window as constant data and hands out a reference to it.
 * The arrays are static because the table keeps only spans over them, which must stay valid after
 * the function returns.
 */
#include "resources/announcement_table.h"

namespace plenwick::resources {

const DialogTemplate& dialog_142() {
  using namespace dialog142;
  static constexpr ControlTemplate controls[] = {
      {text_box, ControlKind::edit, L"", 15, 14, 276, 65,
       style::multi_line | style::horizontal_scroll | style::want_return | style::read_only},
      {ok_button, ControlKind::push_button, L"OK", 183, 84, 50, 14, style::default_button},
      {cancel_button, ControlKind::push_button, L"Cancel", 241, 84, 50, 14},
  };
  // No static text in this table labels the box, so its spoken name comes from here.
  static constexpr ControlName names[] = {{text_box, L"Tasks announced"}};
  static constexpr DialogTemplate table{
      id, L"Announcement", 306, 112,
      dialog_style::caption | dialog_style::system_menu | dialog_style::maximize_box | dialog_style::alert,
      controls, names};
  return table;
}

}  // namespace plenwick::resources

/*
 * Describes the main window from top to bottom: the tab control, a progress line that starts
 * hidden, and a row of five buttons. The data is static and constant, so the returned reference
 * and the spans inside it stay valid for the whole run.
 */
#include "resources/main_window_table.h"

namespace plenwick::resources {

const DialogTemplate& dialog_129() {
  using namespace dialog129;
  // The hidden bar and its text have their own band, y 204 to 218, between the tab control's end
  // at 17 + 177 = 194 and the buttons at 229, so showing them covers nothing.
  static constexpr ControlTemplate controls[] = {
      {tab_control, ControlKind::tab_control, L"", 21, 17, 329, 177},
      {progress_bar, ControlKind::progress_bar, L"", 21, 204, 236, 14, style::hidden},
      {time_left, ControlKind::static_text, L"Static", 269, 207, 77, 8, style::hidden},
      {help_button, ControlKind::push_button, L"Help ?", 20, 229, 51, 14},
      {create_button, ControlKind::push_button, L"Create ...", 94, 229, 50, 14},
      {activate_button, ControlKind::push_button, L"Activate", 167, 229, 50, 14,
       style::default_button},
      {view_button, ControlKind::push_button, L"View ...", 239, 229, 50, 14},
      {hide_button, ControlKind::push_button, L"Hide", 305, 229, 50, 14},
  };
  // Neither control has text of its own in the table, so both are named for screen readers.
  static constexpr ControlName names[] = {{tab_control, L"Settings pages"},
                                          {progress_bar, L"Evaluation progress"}};
  static constexpr DialogTemplate table{
      id, L"Plenwick    version 1.0", 371, 250,
      dialog_style::caption | dialog_style::system_menu | dialog_style::minimize_box |
          dialog_style::centered,
      controls, names};
  return table;
}

}  // namespace plenwick::resources

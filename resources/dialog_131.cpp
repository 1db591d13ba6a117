/*
 * Describes the task listing window: a sorted list box above one row of five buttons. The accessor
 * returns a reference to a static table whose span points at the static control array, so both
 * outlive the call.
 */
#include "resources/dialog_131.h"

namespace plenwick::resources {

const DialogTemplate& dialog_131() {
  using K = ControlKind;
  // Array order is not screen order: by x the row reads Finished 7, Going on 70, May going on 128,
  // Today 194, Hide 259.
  static constexpr ControlTemplate controls[] = {
      {1013, K::push_button, L"Going on", 70, 163, 50, 14, style::default_button},
      {id_cancel, K::push_button, L"Hide", 259, 163, 50, 14},
      {1007, K::list_box, L"", 22, 17, 268, 115,
       style::sorted | style::border | style::vertical_scroll | style::notify},
      {1012, K::push_button, L"Finished", 7, 163, 50, 14},
      {1008, K::push_button, L"Today", 194, 163, 50, 14},
      {1009, K::push_button, L"May going on", 128, 163, 54, 14},
  };
  // With no names given, the table's names span is empty.
  static constexpr DialogTemplate table{
      131, L"Listing all tasks", 316, 184,
      dialog_style::modal_frame | dialog_style::caption | dialog_style::system_menu |
          dialog_style::minimize_box | dialog_style::centered,
      controls};
  return table;
}

}  // namespace plenwick::resources

/*
 * Describes the schedule editor window with plain control numbers. Four captionless group boxes
 * divide it into the link controls with the year, the task name, the Update and Save buttons, and
 * the announcement line. The accessor only returns a reference to static data, so calls are cheap
 * and the reference stays valid.
 */
#include "resources/dialog_132.h"

namespace plenwick::resources {

const DialogTemplate& dialog_132() {
  using K = ControlKind;
  // Group boxes enclose by coordinates alone; nothing in the data ties a control to its frame.
  // Frame 1040 spans x 14 to 235, so the Link button, ending at 181 + 50 = 231, fits inside. When
  // moving a control, check its frame too.
  static constexpr ControlTemplate controls[] = {
      {1014, K::push_button, L"Save", 345, 119, 50, 14, style::default_button},
      {1016, K::combo_box, L"", 17, 31, 212, 16, style::sorted},
      {1019, K::combo_box, L"", 17, 60, 211, 12, style::sorted},
      {1020, K::combo_box, L"", 17, 97, 38, 16, style::sorted},
      {1021, K::combo_box, L"", 73, 97, 37, 12, style::sorted},
      {1022, K::combo_box, L"", 129, 97, 37, 14, style::sorted},
      {1024, K::push_button, L"Update", 261, 120, 50, 14},
      {1025, K::push_button, L"Task", 378, 29, 36, 15},
      {1026, K::edit, L"", 243, 30, 129, 14, style::horizontal_scroll},
      {1028, K::push_button, L"Link", 181, 97, 50, 14},
      {1029, K::static_text, L"Annoucement", 18, 162, 385, 12},
      {1031, K::combo_box, L"", 117, 123, 48, 30, style::sorted},
      {1037, K::static_text, L"First Task", 19, 22, 32, 8},
      {1038, K::static_text, L"Next Task", 19, 48, 33, 8},
      {1035, K::static_text, L"Day", 18, 85, 31, 9},
      {1034, K::static_text, L"Hour", 74, 86, 16, 8},
      {1033, K::static_text, L"Minute", 129, 86, 22, 8},
      {1032, K::static_text, L"Beginning year", 24, 126, 90, 8},
      {1039, K::static_text, L"Tasks", 245, 18, 19, 8},
      {1040, K::group_box, L"", 14, 8, 221, 134},
      {1041, K::group_box, L"", 14, 152, 403, 31},
      {1042, K::group_box, L"", 238, 8, 180, 69},
      {no_id, K::group_box, L"", 238, 85, 179, 57},
  };
  // The client area of 432 x 198 must hold the outermost frames: 1042 ends at x = 418 and 1041 at
  // y = 183.
  static constexpr DialogTemplate table{
      132, L"Create schedule", 432, 198,
      dialog_style::modal_frame | dialog_style::caption | dialog_style::system_menu |
          dialog_style::minimize_box | dialog_style::centered | dialog_style::foreground,
      controls};
  return table;
}

}  // namespace plenwick::resources

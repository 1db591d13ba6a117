/*
 * Describes the support form: a subject line, a large question box, Send, OK and Cancel, and six
 * further edit fields. The accessor returns one static table, with spans over static arrays.
 */
#include "resources/support_form_table.h"

namespace plenwick::resources {

const DialogTemplate& dialog_102() {
  using K = ControlKind;
  using namespace dialog102;
  // Control numbers are unique only within one dialog: 1007 is the question here but the list box
  // in dialog 131. OK is the default button, not Send, and want_return keeps Enter inside the
  // question box for new lines.
  static constexpr ControlTemplate controls[] = {
      {subject, K::edit, L"", 22, 64, 278, 14, style::horizontal_scroll},
      {question, K::edit, L"", 21, 83, 279, 142,
       style::multi_line | style::horizontal_scroll | style::want_return},
      {send, K::push_button, L"Send", 265, 33, 50, 14},
      {ok_button, K::push_button, L"OK", 193, 236, 50, 14, style::default_button},
      {cancel_button, K::push_button, L"Cancel", 250, 236, 50, 14},
      {hidden_edit_1000, K::edit, L"", 18, 19, 68, 14},
      {hidden_edit_1002, K::edit, L"", 103, 18, 41, 14},
      {hidden_edit_1003, K::edit, L"", 154, 17, 54, 14},
      {hidden_edit_1004, K::edit, L"", 104, 39, 40, 14},
      {hidden_edit_1006, K::edit, L"", 229, 17, 86, 14},
      {hidden_password_1001, K::edit, L"", 18, 37, 67, 14, style::password},
  };
  // The table has no static text at all, so these two fields get spoken names.
  static constexpr ControlName names[] = {{subject, L"Subject"}, {question, L"Question"}};
  static constexpr DialogTemplate table{
      id, L"Fennory", 322, 257, dialog_style::caption | dialog_style::modal_frame, controls, names};
  return table;
}

}  // namespace plenwick::resources

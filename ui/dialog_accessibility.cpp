// What assistive technology learns of a dialog: each control's name and
// label, the window's role, and an alert's text.
#include "ui/gtk_details.h"
#include "ui/internal.h"
#include "ui/reading_order.h"

namespace plenwick::ui::detail {

using resources::ControlKind;
using resources::ControlTemplate;
namespace dialog_style = resources::dialog_style;

// Each control carries the name the user reads beside it, tied to that
// label; the window says what it is: a dialog, or an alert that a screen
// reader reads out as it appears.
void DialogCore::apply_accessibility() {
  for (const auto& [w, c] : templates) {
    if (c->kind == ControlKind::static_text || c->kind == ControlKind::group_box) continue;
    const std::wstring name = accessible_name(table, *c);
    if (!name.empty()) gtk::set_accessible_name(w->GetHandle(), wxString(name).utf8_str());
    if (const ControlTemplate* label = is_field(*c) ? visible_label(table, *c) : nullptr) {
      for (const auto& [lw, lc] : templates) {
        if (lc == label) gtk::set_labelled_by(w->GetHandle(), lw->GetHandle());
      }
    }
  }
  if (!window->IsTopLevel()) return;
  const bool alert = (table.styles & dialog_style::alert) != 0;
  gtk::set_window_role(window->GetHandle(), alert ? gtk::WindowRole::alert : gtk::WindowRole::dialog);
  if (alert) describe_alert();
}

// What an alert tells: the text of its first text (a label or a text box).
wxWindow* DialogCore::alert_text() const {
  if ((table.styles & dialog_style::alert) == 0) return nullptr;
  for (const auto& c : table.controls) {
    if (c.kind == ControlKind::static_text || c.kind == ControlKind::edit) return find(c.id);
  }
  return nullptr;
}

void DialogCore::describe_alert() {
  wxWindow* text = alert_text();
  if (text == nullptr || window == nullptr) return;
  const auto* entry = dynamic_cast<wxTextEntry*>(text);
  const wxString said = !alert_description.empty() ? alert_description
                        : entry != nullptr         ? entry->GetValue()
                                                   : text->GetLabel();
  gtk::set_accessible_description(window->GetHandle(), said.utf8_str());
}

}  // namespace plenwick::ui::detail

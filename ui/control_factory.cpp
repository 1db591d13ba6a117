// A dialog's controls built from its table: one toolkit control per row,
// with its styles, text and place in dialog units.
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/notebook.h>

#include <algorithm>

#include "ui/gtk_details.h"
#include "ui/internal.h"
#include "ui/reading_order.h"

namespace plenwick::ui::detail {

using resources::ControlKind;
using resources::ControlTemplate;
namespace style = resources::style;

int DialogCore::number_of(wxObject* object) const {
  for (const auto& [id, w] : controls) {
    if (w == object) return id;
  }
  return resources::no_id;
}

wxWindow* DialogCore::create_control(const ControlTemplate& c) {
  const wxPoint pos = window->ConvertDialogToPixels(wxPoint(c.x, c.y));
  const wxSize size = window->ConvertDialogToPixels(wxSize(c.cx, c.cy));
  const wxWindowID wid = c.id == resources::no_id ? wxID_ANY : c.id;
  const wxString text(c.text);
  wxWindow* w = nullptr;
  switch (c.kind) {
    case ControlKind::push_button: {
      auto* b = new wxButton(window, wid, text, pos, size);
      if (c.styles & style::default_button) {
        b->SetDefault();
        gtk::mark_default(b->GetHandle());
        default_button = c.id;
      }
      w = b;
      break;
    }
    case ControlKind::static_text: {
      w = new wxStaticText(window, wid, text, pos, size,
                           wxST_NO_AUTORESIZE | ((c.styles & style::border) ? wxBORDER_SIMPLE : 0));
      // A label of one line is never cut: with a larger font it grows to
      // its text (and pushes what stands right of it aside).
      if (!text.empty() && !text.Contains('\n') && w->GetBestSize().x > size.x) {
        w->SetSize(w->GetBestSize().x, size.y);
      }
      break;
    }
    case ControlKind::group_box:
      w = new wxStaticBox(window, wid, text, pos, size);
      break;
    case ControlKind::edit: {
      long s = 0;
      if (c.styles & style::multi_line) {
        s |= wxTE_MULTILINE;
        if (c.styles & style::horizontal_scroll) s |= wxHSCROLL;
      }
      if (c.styles & style::password) s |= wxTE_PASSWORD;
      if (c.styles & style::read_only) s |= wxTE_READONLY;
      w = new wxTextCtrl(window, wid, text, pos, size, s);
      if (c.styles & style::multi_line) gtk::classic_scroll_bars(w->GetHandle());
      break;
    }
    case ControlKind::check_box: {
      w = new wxCheckBox(window, wid, text, pos, size, wxCHK_3STATE);
      // GTK cannot draw a check box below its own minimum (box and label):
      // grow it in place rather than cut it.
      wxSize fit = size;
      fit.IncTo(w->GetBestSize());
      if (fit != size) w->SetSize(fit);
      break;
    }
    case ControlKind::combo_box: {
      // A sorted list is kept in order by the dialog layer (item_lists.cpp).
      long s = wxCB_DROPDOWN;
      auto* combo = new ListComboBox(window, wid, text, pos, wxSize(size.x, -1), s);
      // The toolkit's drop-down button takes its room from the field: the
      // field keeps the whole width the table gives (up to what a dozen
      // digits take; wider boxes are readable as they are), the control grows.
      const int field = std::min(size.x, combo->GetTextExtent(wxString(L'0', 12)).x);
      const int width = std::max(size.x, combo->GetSizeFromTextSize(field).x);
      if (width > size.x) combo->SetSize(width, -1);
      w = combo;
      break;
    }
    case ControlKind::list_box: {
      long s = wxLB_SINGLE | wxLB_NEEDED_SB;  // sorted by the dialog layer, as above
      w = new wxListBox(window, wid, pos, size, 0, nullptr, s);
      gtk::classic_scroll_bars(w->GetHandle());
      break;
    }
    case ControlKind::progress_bar:
      w = new wxGauge(window, wid, 100, pos, size, wxGA_HORIZONTAL | wxGA_SMOOTH);
      // Drawn as high as the theme draws a bar, in the middle of its slot.
      if (const int high = w->GetBestSize().y; high > 0 && high < size.y) {
        w->SetSize(pos.x, pos.y + (size.y - high) / 2, size.x, high);
      }
      progress[c.id] = Progress{};
      break;
    case ControlKind::tab_control:
      w = new wxNotebook(window, wid, pos, size);
      break;
  }
  if (c.styles & style::hidden) w->Hide();
  if (c.styles & style::disabled) w->Disable();
  return w;
}

void DialogCore::build_controls() {
  // Frames first, so that they lie below the controls they enclose; the
  // others in reading order, which is the tab order and the order a screen
  // reader walks.
  std::vector<const ControlTemplate*> order;
  for (const auto& c : table.controls) {
    if (c.kind == ControlKind::group_box) order.push_back(&c);
  }
  for (const ControlTemplate* c : reading_order(table)) order.push_back(c);
  int unnumbered = 0;
  for (const ControlTemplate* c : order) {
    wxWindow* w = create_control(*c);
    // Unnumbered controls are kept under keys no table uses.
    controls[c->id == resources::no_id ? -1000 - unnumbered++ : c->id] = w;
    templates[w] = c;
  }
  make_room();
  fit_group_boxes();
}

}  // namespace plenwick::ui::detail

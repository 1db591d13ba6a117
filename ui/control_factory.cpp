// A dialog's controls built from its table: one toolkit control per row,
// with its styles, text and place in dialog units.
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/notebook.h>

#include <algorithm>
#include <cstdint>

#include "ui/drop_down_combo_box.h"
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

namespace {

// Where a row of the table puts its control, in pixels, and what it says.
struct Slot {
  wxWindow* parent;
  wxWindowID id;
  wxString text;
  wxPoint pos;
  wxSize size;
};

Slot slot_of(wxWindow* parent, const ControlTemplate& c) {
  return {parent, c.id == resources::no_id ? wxID_ANY : c.id, wxString(c.text),
          parent->ConvertDialogToPixels(wxPoint(c.x, c.y)), parent->ConvertDialogToPixels(wxSize(c.cx, c.cy))};
}

bool has(std::uint32_t styles, std::uint32_t flag) { return (styles & flag) != 0; }

wxWindow* make_push_button(const Slot& at, bool is_default) {
  auto* button = new wxButton(at.parent, at.id, at.text, at.pos, at.size);
  if (is_default) {
    button->SetDefault();
    gtk::mark_default(button->GetHandle());
  }
  return button;
}

wxWindow* make_static_text(const Slot& at, bool bordered) {
  wxWindow* label = new wxStaticText(at.parent, at.id, at.text, at.pos, at.size,
                                     wxST_NO_AUTORESIZE | (bordered ? wxBORDER_SIMPLE : 0));
  // A label of one line is never cut: with a larger font it grows to its
  // text (and pushes what stands right of it aside).
  if (!at.text.empty() && !at.text.Contains('\n') && label->GetBestSize().x > at.size.x) {
    label->SetSize(label->GetBestSize().x, at.size.y);
  }
  return label;
}

long edit_style(std::uint32_t styles) {
  long flags = 0;
  if (has(styles, style::multi_line)) {
    flags |= wxTE_MULTILINE;
    if (has(styles, style::horizontal_scroll)) flags |= wxHSCROLL;
  }
  if (has(styles, style::password)) flags |= wxTE_PASSWORD;
  if (has(styles, style::read_only)) flags |= wxTE_READONLY;
  return flags;
}

wxWindow* make_edit(const Slot& at, std::uint32_t styles) {
  wxWindow* edit = new wxTextCtrl(at.parent, at.id, at.text, at.pos, at.size, edit_style(styles));
  if (has(styles, style::multi_line)) gtk::classic_scroll_bars(edit->GetHandle());
  return edit;
}

wxWindow* make_check_box(const Slot& at) {
  wxWindow* box = new wxCheckBox(at.parent, at.id, at.text, at.pos, at.size, wxCHK_3STATE);
  // GTK cannot draw a check box below its own minimum (box and label): grow
  // it in place rather than cut it.
  wxSize fit = at.size;
  fit.IncTo(box->GetBestSize());
  if (fit != at.size) box->SetSize(fit);
  return box;
}

wxWindow* make_combo_box(const Slot& at) {
  // A sorted list is kept in order by the dialog layer (item_lists.cpp).
  auto* combo = new DropDownComboBox(at.parent, at.id, at.text, at.pos, wxSize(at.size.x, -1));
  // The toolkit's drop-down button takes its room from the field: the field
  // keeps the whole width the table gives (up to what a dozen digits take;
  // wider boxes are readable as they are), the control grows.
  const int field = std::min(at.size.x, combo->GetTextExtent(wxString(L'0', 12)).x);
  const int width = std::max(at.size.x, combo->GetSizeFromTextSize(field).x);
  if (width > at.size.x) combo->SetSize(width, -1);
  return combo;
}

wxWindow* make_list_box(const Slot& at) {
  // Sorted by the dialog layer, as the combo box.
  wxWindow* list = new wxListBox(at.parent, at.id, at.pos, at.size, 0, nullptr, wxLB_SINGLE | wxLB_NEEDED_SB);
  gtk::classic_scroll_bars(list->GetHandle());
  return list;
}

wxWindow* make_progress_bar(const Slot& at) {
  wxWindow* bar = new wxGauge(at.parent, at.id, 100, at.pos, at.size, wxGA_HORIZONTAL | wxGA_SMOOTH);
  // Drawn as high as the theme draws a bar, in the middle of its slot.
  if (const int high = bar->GetBestSize().y; high > 0 && high < at.size.y) {
    bar->SetSize(at.pos.x, at.pos.y + (at.size.y - high) / 2, at.size.x, high);
  }
  return bar;
}

// The toolkit control of a row's kind, with the styles that shape it.
wxWindow* make_control(const Slot& at, const ControlTemplate& c) {
  switch (c.kind) {
    case ControlKind::push_button: return make_push_button(at, has(c.styles, style::default_button));
    case ControlKind::static_text: return make_static_text(at, has(c.styles, style::border));
    case ControlKind::group_box: return new wxStaticBox(at.parent, at.id, at.text, at.pos, at.size);
    case ControlKind::edit: return make_edit(at, c.styles);
    case ControlKind::check_box: return make_check_box(at);
    case ControlKind::combo_box: return make_combo_box(at);
    case ControlKind::list_box: return make_list_box(at);
    case ControlKind::progress_bar: return make_progress_bar(at);
    case ControlKind::tab_control: return new wxNotebook(at.parent, at.id, at.pos, at.size);
  }
  return nullptr;
}

// The styles a control starts in: hidden, disabled.
void apply_starting_state(wxWindow* w, std::uint32_t styles) {
  if (has(styles, style::hidden)) w->Hide();
  if (has(styles, style::disabled)) w->Disable();
}

}  // namespace

wxWindow* DialogCore::create_control(const ControlTemplate& c) {
  wxWindow* w = make_control(slot_of(window, c), c);
  if (c.kind == ControlKind::push_button && has(c.styles, style::default_button)) default_button = c.id;
  if (c.kind == ControlKind::progress_bar) progress[c.id] = Progress{};
  apply_starting_state(w, c.styles);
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

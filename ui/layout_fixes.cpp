// Where the toolkit's controls and fonts do not fit the table's layout:
// a font too large for the screen, group boxes and rows of controls that grew.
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

// A dialog that its font makes larger than the screen's work area (text
// scaled up on the desktop) takes a smaller font, so that the window, laid
// out in dialog units of that font, fits with its frame.
void DialogCore::fit_font_to_screen() {
  const wxSize frame_allowance(16, 48);  // borders and title bar of common window managers
  const int display = wxDisplay::GetFromWindow(parent_window() ? parent_window() : window);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  const wxSize room(area.width - frame_allowance.x, area.height - frame_allowance.y);
  if (room.x <= 0 || room.y <= 0) return;
  wxFont font = window->GetFont();
  for (int step = 0; step < 40; ++step) {
    const wxSize need = window->ConvertDialogToPixels(wxSize(table.cx, table.cy));
    if (need.x <= room.x && need.y <= room.y) return;
    const double scale = std::min({static_cast<double>(room.x) / need.x, static_cast<double>(room.y) / need.y, 0.97});
    const double size = font.GetFractionalPointSize() * scale;
    if (size < 6.0) return;  // smaller would not be readable: the window manager may clip instead
    font.SetFractionalPointSize(size);
    window->SetFont(font);
  }
}

// A group box whose controls grew past its right edge (combo boxes grow to
// hold their drop-down button) widens to hold them with the table's margin;
// whatever lies to its right moves along, boxes that span it widen, and so
// does the window.
void DialogCore::fit_group_boxes() {
  std::map<const ControlTemplate*, wxWindow*> window_of;
  for (const auto& [w, c] : templates) window_of[c] = w;
  int grown = 0;
  for (const ControlTemplate& box : table.controls) {
    if (box.kind != ControlKind::group_box || !window_of.count(&box)) continue;
    const int box_right = box.x + box.cx;
    int table_right = box.x, reach = 0;
    for (const auto& [w, c] : templates) {
      if (group_of(table, *c) != &box) continue;
      table_right = std::max(table_right, c->x + c->cx);
      reach = std::max(reach, w->GetRect().GetRight());
    }
    if (reach == 0) continue;
    const int margin = window->ConvertDialogToPixels(wxSize(std::max(2, box_right - table_right), 0)).x;
    const int overflow = reach + margin - window_of[&box]->GetRect().GetRight();
    if (overflow <= 0) continue;
    for (const auto& [w, c] : templates) {
      const wxRect r = w->GetRect();
      if (c == &box || (c->kind == ControlKind::group_box && c->x < box_right && c->x + c->cx > box_right)) {
        w->SetSize(r.x, r.y, r.width + overflow, r.height);
      } else if (c->x >= box_right) {
        w->Move(r.x + overflow, r.y);
      }
    }
    grown += overflow;
  }
  if (grown > 0 && window->IsTopLevel()) {
    const wxSize client = window->GetClientSize();
    window->SetClientSize(client.x + grown, client.y);
  }
}

// Controls that grew beyond their table size (combo boxes, check boxes)
// push the controls that the table places to their right on the same row
// aside, left to right, so that none covers the next.
void DialogCore::make_room() {
  std::vector<std::pair<const ControlTemplate*, wxWindow*>> placed;
  for (const auto& c : table.controls) {
    if (c.kind == ControlKind::group_box || c.id == resources::no_id) continue;
    if (wxWindow* w = find(c.id)) placed.emplace_back(&c, w);
  }
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first->x < b.first->x; });
  const int gap = window->ConvertDialogToPixels(wxSize(2, 0)).x;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const ControlTemplate& grown_table = *placed[i].first;
    const wxRect grown = placed[i].second->GetRect();
    for (std::size_t j = i + 1; j < placed.size(); ++j) {
      wxWindow* next = placed[j].second;
      const wxRect r = next->GetRect();
      const bool right_of_it = placed[j].first->x >= grown_table.x + grown_table.cx;
      const bool same_row = r.y <= grown.GetBottom() && grown.y <= r.GetBottom();
      if (right_of_it && same_row && r.x <= grown.GetRight() + gap) next->Move(grown.GetRight() + gap, r.y);
    }
  }
}

}  // namespace plenwick::ui::detail

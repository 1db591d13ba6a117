/*
 * Both functions do their work on the GUI thread: one posts a change to the window, the other
 * returns an answer worked out there.
 */
#include "ui/desktop_window.h"

#include <wx/display.h>

#include "ui/gtk_details.h"
#include "ui/internal.h"

namespace plenwick::ui {

void bring_forward_for_launcher(Dialog& window, const std::string& activation_token) {
  detail::window_post(detail::DialogCore::of(window), [activation_token](wxWindow* w) {
    auto* tlw = dynamic_cast<wxTopLevelWindow*>(w);
    if (tlw == nullptr) return;
    // Restored from the task bar before it is shown and presented.
    tlw->Iconize(false);
    tlw->Show();
    detail::gtk::present_for_launcher(tlw->GetHandle(), activation_token.c_str());
  });
}

std::optional<Rect> placement_area(const Rect& where) {
  return detail::gui_value<std::optional<Rect>>(
      [where]() -> std::optional<Rect> {
        if (!detail::gtk::windows_placed_by_program() || wxDisplay::GetCount() == 0) return std::nullopt;
        // A window at 100, 50 of 800 by 600 is looked up by its centre, 500, 350.
        const int found = wxDisplay::GetFromPoint(wxPoint(where.x + where.width / 2, where.y + where.height / 2));
        // Screen 0 exists here, as the count was checked above.
        const wxDisplay display(found == wxNOT_FOUND ? 0u : static_cast<unsigned>(found));
        return detail::to_rect(display.GetClientArea());
      },
      std::nullopt);
}

}  // namespace plenwick::ui

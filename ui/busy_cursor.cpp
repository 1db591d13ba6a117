/*
 * Queues each change on the application object, and ignores a take-back while no busy cursor is
 * shown.
 */
#include "ui/busy_cursor.h"

#include <wx/app.h>
#include <wx/utils.h>

namespace plenwick::ui {

void show_busy_cursor(bool on) {
  if (wxTheApp == nullptr) return;
  wxTheApp->CallAfter([on] {
    if (on) {
      wxBeginBusyCursor();
    } else if (wxIsBusy()) {
      wxEndBusyCursor();
    }
  });
}

}  // namespace plenwick::ui

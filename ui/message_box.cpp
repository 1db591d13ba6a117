// The message box call on its own: GUI test programs link one of their own
// in its place (ui/testing.cpp), which answers boxes without showing them.
#include "ui/message_box.h"

#include "ui/application.h"
#include "ui/internal.h"

namespace plenwick::ui {

int message_box(const Dialog* owner, const std::wstring& text) {
  if (closing()) return id_cancel;
  return detail::show_message_box(owner, text);
}

}  // namespace plenwick::ui

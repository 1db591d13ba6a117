// The toolkit's events of a dialog turned into its bound handlers, and what
// Enter and Escape do.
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

void DialogCore::bind_events() {
  std::weak_ptr<DialogCore> weak = weak_from_this();
  auto route = [weak](EventKind kind) {
    return [weak, kind](wxCommandEvent& event) {
      auto core = weak.lock();
      const int id = core ? core->number_of(event.GetEventObject()) : resources::no_id;
      if (!core || id == resources::no_id) {
        event.Skip();
        return;
      }
      if (core->quiet > 0) return;  // the toolkit's echo of a change made by the program
      // A key typed into a box reaches its handler at once, keystroke by
      // keystroke; every other event's handler runs after the event (see
      // dispatch_later).
      if (kind == EventKind::text_change && gtk::handling_key()) {
        core->dispatch(kind, id);
      } else {
        core->dispatch_later(kind, id);
      }
    };
  };
  window->Bind(wxEVT_BUTTON, route(EventKind::click));
  window->Bind(wxEVT_CHECKBOX, route(EventKind::click));
  window->Bind(wxEVT_TEXT, route(EventKind::text_change));
  window->Bind(wxEVT_COMBOBOX, route(EventKind::selection_change));
  window->Bind(wxEVT_LISTBOX, route(EventKind::selection_change));
  window->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [weak](wxBookCtrlEvent& event) {
    auto core = weak.lock();
    const int id = core ? core->number_of(event.GetEventObject()) : resources::no_id;
    if (!core || id == resources::no_id) {
      event.Skip();
      return;
    }
    if (core->quiet == 0) core->dispatch_later(EventKind::tab_change, id);
  });
  window->Bind(wxEVT_DESTROY, [weak](wxWindowDestroyEvent& event) {
    auto core = weak.lock();
    if (core && core->window != nullptr && event.GetEventObject() == core->window) core->window_destroyed();
    event.Skip();
  });
  if (!window->IsTopLevel()) return;
  window->Bind(wxEVT_CHAR_HOOK, [weak](wxKeyEvent& event) {
    auto core = weak.lock();
    const int key = event.GetKeyCode();
    if (core && key == WXK_ESCAPE && !event.HasAnyModifiers()) {
      core->press_escape();
      return;
    }
    // Enter runs the default button, or the push button that has the focus;
    // a box of several lines keeps it for a new line.
    if (core && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
      auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
      if (text == nullptr || !text->IsMultiLine()) {
        core->press_enter();
        return;
      }
    }
    event.Skip();
  });
  window->Bind(wxEVT_ACTIVATE, [weak](wxActivateEvent& event) {
    auto core = weak.lock();
    if (core && event.GetActive() && core->window != nullptr) window_activated(*core);
    event.Skip();
  });
  window->Bind(wxEVT_CLOSE_WINDOW, [weak](wxCloseEvent& event) {
    auto core = weak.lock();
    if (event.CanVeto()) event.Veto();
    if (core) core->close_box();
  });
}

void DialogCore::dispatch(EventKind kind, int id) {
  if (quiet > 0) return;  // the toolkit's echo of a change made by the program
  const auto self = shared_from_this();
  ++handlers_running;
  struct Returned {
    DialogCore& core;
    ~Returned() {
      if (--core.handlers_running == 0 && core.worker_result_due) core.complete_worker_run(*core.worker_result_due);
    }
  } returned{*this};
  if (auto handler = handler_for(kind, id)) {
    handler();
    return;
  }
  if (kind != EventKind::click) return;
  Dialog* d = dialog.load();
  if (d == nullptr) return;
  if (id == id_ok) d->on_ok();
  if (id == id_cancel) d->on_cancel();
}

// The handler runs once the event that asked for it has returned: a press
// through the accessibility action arrives inside a message of the
// accessibility bus, and a modal window the handler opens (an editor, a
// chooser, a message box) must not run its loop inside that message, or
// the next message of the bus would wait for it for good.
//
// It runs in the event loop the event came in. Should a modal loop have
// begun meanwhile (the first click of a double click opened the editor),
// the event is dropped, as the window it came to takes no input now.
void DialogCore::dispatch_later(EventKind kind, int id) {
  std::weak_ptr<DialogCore> weak = weak_from_this();
  const wxEventLoopBase* came_in = wxEventLoopBase::GetActive();
  queue_call([weak, kind, id, came_in] {
    auto core = weak.lock();
    if (core && wxEventLoopBase::GetActive() == came_in && core->still_wanted(id)) core->dispatch(kind, id);
  });
}

// What the user asked for still stands unless the window has closed or the
// control has been disabled meanwhile. A window kept from input meanwhile by
// a window of another thread (an announcement) still carries out the click
// it took.
bool DialogCore::still_wanted(int id) const {
  if (window == nullptr || (mode == RunMode::gui_loop && ended)) return false;
  wxWindow* w = find(id);
  return w == nullptr || w->IsThisEnabled();
}

void DialogCore::press_escape() {
  if (window == nullptr || !window->IsEnabled()) return;
  command(id_cancel);
}

void DialogCore::press_enter() {
  if (window == nullptr || !window->IsEnabled()) return;
  // A focused push button takes Enter itself, on this dialog or on one of its pages.
  wxWindow* focus = wxWindow::FindFocus();
  if (auto* button = dynamic_cast<wxButton*>(focus)) {
    for (auto& core : open_cores()) {
      const int id = core->number_of(button);
      if (id != resources::no_id && button->IsEnabled()) {
        core->command(id);
        return;
      }
    }
  }
  if (auto* text = dynamic_cast<wxTextCtrl*>(focus); text && text->IsMultiLine()) return;
  const int target = default_button >= 0 ? default_button : id_ok;
  wxWindow* w = find(target);
  if (w == nullptr && target != id_ok) return;
  if (w != nullptr && !w->IsEnabled()) return;
  command(target);
}

}  // namespace plenwick::ui::detail

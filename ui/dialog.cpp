// The dialog API: a Dialog object, its modal and modeless runs, its window
// and the binding of handlers (see dialog.h).
#include "ui/dialog.h"

#include "resources/program_icon.h"
#include "ui/gtk_details.h"
#include "ui/internal.h"

namespace plenwick::ui {

using detail::DialogCore;
using detail::gui_value;
using detail::to_rect;
using detail::window_post;
using detail::window_value;

// ---- Dialog --------------------------------------------------------------------

Dialog::Dialog(const resources::DialogTemplate& table, Dialog* owner)
    : table_(table), owner_(owner), core_(std::make_shared<DialogCore>(this, table, owner)) {}

// Clearing the core's back pointer comes first: from then on open_window refuses to build a
// window, and dispatch no longer reaches on_ok or on_cancel of an object being destroyed.
Dialog::~Dialog() {
  auto core = core_;
  auto detach = [core] {
    core->dialog.store(nullptr);
    if (core->window == nullptr) return;
    // A modal run has a caller waiting for a result, so it ends through end() with id_cancel; a
    // modeless window or a page has none and is simply closed.
    if (core->mode == detail::RunMode::gui_loop || core->mode == detail::RunMode::worker_wait) {
      core->end(id_cancel);
    } else {
      core->close_window();
    }
  };
  if (!call_on_gui(detach)) core->dialog.store(nullptr);
}

// The GUI thread must keep handling events, so it runs a nested loop, while a worker queues the
// start of the run and sleeps on the shared condition until the run is done or the program closes.
int Dialog::run_modal() {
  if (closing() || !detail::gui_ready()) return id_cancel;
  if (is_gui_thread()) return core_->run_gui_loop();
  // Shared with the queued call, which may still hold the run after closing has released the
  // worker and this function has returned.
  auto run = std::make_shared<detail::WorkerRun>();
  post_to_gui([core = core_, run] { core->start_worker_run(run); });
  std::unique_lock lock(detail::wait_mutex());
  detail::wait_condition().wait(lock, [&] { return run->done || closing(); });
  // A finished run keeps its real result even if closing began at the same moment.
  return run->done ? run->result : id_cancel;
}

void Dialog::end_dialog(int result) {
  post_to_gui([core = core_, result] { core->end(result); });
}

void Dialog::show_modeless() {
  call_on_gui([core = core_] {
    if (core->window != nullptr) return;
    // on_init_dialog runs inside open_window and may already have ended the dialog;
    // show_opened_window then finds no window and returns.
    if (core->open_window(detail::RunMode::modeless)) core->show_opened_window();
  });
}

bool Dialog::is_open() const {
  return gui_value<bool>([core = core_] { return core->window != nullptr; }, false);
}

void Dialog::show(bool on) {
  window_post(core_, [on](wxWindow* w) { w->Show(on); });
}

bool Dialog::is_visible() const {
  return window_value(core_, false, [](wxWindow* w) { return w->IsShown(); });
}

void Dialog::minimize() {
  window_post(core_, [](wxWindow* w) {
    // A page's window is a panel, not a top-level window, so the cast gives null and nothing
    // happens.
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(w)) tlw->Iconize(true);
  });
}

void Dialog::restore() {
  window_post(core_, [](wxWindow* w) {
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(w)) {
      tlw->Iconize(false);
      tlw->Show();
    }
  });
}

bool Dialog::is_minimized() const {
  return window_value(core_, false, [](wxWindow* w) {
    auto* tlw = dynamic_cast<wxTopLevelWindow*>(w);
    return tlw != nullptr && tlw->IsIconized();
  });
}

void Dialog::enable(bool on) {
  post_to_gui([core = core_, on] {
    // Stored before the window check, so a call on a closed dialog is remembered; open_window does
    // not reset it.
    core->user_enabled = on;
    if (core->window == nullptr) return;
    // Whether a top-level window takes input also depends on the modal runs, so update_modality
    // settles it; a page just gets its own flag.
    if (core->window->IsTopLevel()) {
      detail::update_modality();
    } else {
      core->window->Enable(on);
    }
  });
}

bool Dialog::is_enabled() const {
  return window_value(core_, false, [](wxWindow* w) { return w->IsThisEnabled(); });
}

void Dialog::focus() {
  window_post(core_, [](wxWindow* w) {
    if (w->IsTopLevel()) w->Raise();
    w->SetFocus();
  });
}

void Dialog::move(const Rect& r) {
  window_post(core_, [r, core = core_](wxWindow* w) {
    // Taken before SetSize. The flag set below makes show_opened_window skip its centring, which
    // would otherwise undo this position.
    const bool before_shown = w->IsTopLevel() && !w->IsShown();
    wxPoint p(r.x, r.y);
    // A page is placed relative to its parent: with the parent's client area at (100, 50) on the
    // screen, (130, 90) becomes (30, 40).
    if (!w->IsTopLevel() && w->GetParent()) p = w->GetParent()->ScreenToClient(p);
    w->SetSize(p.x, p.y, r.width, r.height);
    if (!before_shown) return;
    // The toolkit skips a move to where it believes the window already is
    // (the corner of the screen, before it first shows).
    core->placed_before_shown = true;
    detail::gtk::move_before_shown(w->GetHandle(), p.x, p.y);
  });
}

Rect Dialog::rect() const {
  return window_value(core_, Rect{}, [](wxWindow* w) { return to_rect(w->GetScreenRect()); });
}

void Dialog::set_caption(const std::wstring& text) {
  window_post(core_, [text](wxWindow* w) {
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(w)) {
      tlw->SetTitle(wxString(text));
    } else {
      w->SetLabel(wxString(text));
    }
  });
}

std::wstring Dialog::caption() const {
  return window_value(core_, std::wstring(), [](wxWindow* w) {
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(w)) return tlw->GetTitle().ToStdWstring();
    return w->GetLabel().ToStdWstring();
  });
}

void Dialog::set_icon(int icon_resource) {
  if (icon_resource != resources::icon_program) return;  // the program has no other icon
  window_post(core_, [](wxWindow* w) {
    auto* tlw = dynamic_cast<wxTopLevelWindow*>(w);
    if (tlw == nullptr) return;
    // Both sizes go into one bundle because SetIcons replaces whatever icons the window had.
    wxIconBundle icons;
    for (const auto* picture : {&resources::icon_141_small(), &resources::icon_141_big()}) {
      wxIcon icon;
      icon.CopyFromBitmap(wxBitmap(picture->xpm));
      icons.AddIcon(icon);
    }
    tlw->SetIcons(icons);
  });
}

Rect Dialog::dialog_units_to_pixels(const Rect& units) const {
  return gui_value<Rect>(
      [core = core_, units] {
        wxWindow* w = core->window;
        if (w == nullptr) {
          // A hidden window with the default dialog font, kept for measuring.
          static wxDialog* measure = new wxDialog(nullptr, wxID_ANY, wxString());
          w = measure;
        }
        // Horizontal units are quarters of the font's average character width, vertical ones
        // eighths of its height: with 8 by 16 pixel characters, {4, 8, 40, 16} gives {8, 16, 80,
        // 32}.
        const wxPoint p = w->ConvertDialogToPixels(wxPoint(units.x, units.y));
        const wxSize s = w->ConvertDialogToPixels(wxSize(units.width, units.height));
        return Rect{p.x, p.y, s.x, s.y};
      },
      Rect{});
}

void Dialog::bind(Event kind, int id, Handler handler) {
  // handler_for takes the same lock and returns a copy, so rebinding an event while its handler
  // runs does not destroy the running one.
  std::lock_guard lock(core_->handlers_mutex);
  core_->handlers[{kind, id}] = std::move(handler);
}

}  // namespace plenwick::ui

// Window lifetime of the dialog layer: a dialog's window opened, shown,
// closed and forgotten, and the controls found in it. The controls come from
// ui/control_factory.cpp, their layout fixes from ui/layout_fixes.cpp, modal
// runs from ui/modal_loops.cpp, events and keys from ui/dialog_events.cpp;
// which windows take input and hold the keyboard is ui/window_focus.cpp's.
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/combobox.h>
#include <wx/notebook.h>

#include <algorithm>

#include "ui/gtk_details.h"
#include "ui/internal.h"
#include "ui/reading_order.h"

namespace plenwick::ui {
namespace detail {
namespace {

using resources::ControlKind;
using resources::ControlTemplate;
namespace style = resources::style;
namespace dialog_style = resources::dialog_style;

long dialog_window_style(std::uint32_t styles) {
  long s = 0;
  if (styles & dialog_style::caption) s |= wxCAPTION;
  if (styles & dialog_style::system_menu) s |= wxSYSTEM_MENU | wxCLOSE_BOX;
  if (styles & dialog_style::minimize_box) s |= wxMINIMIZE_BOX;
  if (styles & dialog_style::maximize_box) s |= wxMAXIMIZE_BOX;
  return s;
}

// The window of a dialog with a caption. Escape and the close box are the
// dialog's cancel command; the toolkit's own handling of them is not used.
class DialogWindow : public wxDialog {
 public:
  DialogWindow(wxWindow* parent, const resources::DialogTemplate& table)
      : wxDialog(parent, wxID_ANY, wxString(table.caption), wxDefaultPosition, wxDefaultSize,
                 dialog_window_style(table.styles)) {}
};

// The window of a page (a child dialog) inside a tab control.
class PageWindow : public wxPanel {
 public:
  explicit PageWindow(wxWindow* parent) : wxPanel(parent, wxID_ANY) {}
};

}  // namespace

std::vector<std::shared_ptr<DialogCore>>& open_cores() {
  static std::vector<std::shared_ptr<DialogCore>> cores;
  return cores;
}

DialogCore::DialogCore(Dialog* d, const resources::DialogTemplate& t, Dialog* owner_dialog)
    : dialog(d), table(t), owner(owner_dialog ? of(*owner_dialog) : nullptr) {}

std::function<void()> DialogCore::handler_for(EventKind kind, int id) {
  std::lock_guard lock(handlers_mutex);
  auto it = handlers.find({kind, id});
  return it == handlers.end() ? nullptr : it->second;
}

wxWindow* DialogCore::find(int id) const {
  auto it = controls.find(id);
  return it == controls.end() ? nullptr : it->second;
}

wxWindow* DialogCore::parent_window() const {
  for (auto o = owner; o; o = o->owner) {
    if (o->window) return wxGetTopLevelParent(o->window);
  }
  return nullptr;
}

wxWindow* DialogCore::stacking_parent() const {
  if (wxWindow* parent = parent_window()) return parent;
  DialogCore* main = main_core();
  return main != nullptr && main != this ? main->window : nullptr;
}

bool DialogCore::open_window(RunMode run_mode, wxWindow* parent_for_page) {
  if (window != nullptr || dialog.load() == nullptr) return false;
  if (run_mode == RunMode::page) {
    window = new PageWindow(parent_for_page);
  } else {
    window = new DialogWindow(parent_window(), table);
    fit_font_to_screen();
    window->SetClientSize(window->ConvertDialogToPixels(wxSize(table.cx, table.cy)));
    gtk::own_window_group(window->GetHandle());
    // Above the window it belongs to, as the window manager keeps it: its
    // owner's, or the main window's for a dialog without one.
    if (wxWindow* above = stacking_parent()) gtk::set_transient_for(window->GetHandle(), above->GetHandle());
  }
  mode = run_mode;
  placed_before_shown = false;
  ended = false;
  result = id_cancel;
  default_button = -1;
  build_controls();
  bind_events();
  apply_accessibility();
  open_cores().push_back(shared_from_this());
  if (Dialog* d = dialog.load()) d->on_init_dialog();
  return true;
}

void DialogCore::show_opened_window() {
  if (window == nullptr) return;
  describe_alert();  // as on_init_dialog left its text
  auto* tlw = dynamic_cast<wxTopLevelWindow*>(window);
  if (placed_before_shown) {
    // on_init_dialog put it where it was left last time
  } else if (tlw != nullptr && ((table.styles & dialog_style::centered) || parent_window() == nullptr)) {
    tlw->CentreOnScreen();
  } else {
    window->CentreOnParent();
  }
  update_modality();
  // Another window of ours that the user works in keeps the keyboard: a
  // dialog that opens beside it (an announcement over the editor or over a
  // chooser, say) comes up without taking the focus, and below an open
  // chooser. Otherwise the new dialog is the active window, with the focus
  // on its first tab stop.
  const bool keep_focus = tlw != nullptr && another_window_in_use(*this);
  wxWindow* first = first_tab_stop();
  if (keep_focus) {
    if (!open_choosers().empty()) {
      gtk::stack_below_when_shown(window->GetHandle(), open_choosers().back()->GetHandle());
    } else if (DialogCore* in_use = focused_core(); in_use != nullptr && in_use != this) {
      // Window managers that prevent focus stealing (mutter, kwin) put a
      // window that opens without the keyboard below the active one, unless
      // it belongs to that window: it is kept above the window in use.
      gtk::set_transient_for(window->GetHandle(), in_use->window->GetHandle());
    }
    tlw->ShowWithoutActivating();
    if (first != nullptr) gtk::set_focus_quietly(window->GetHandle(), first->GetHandle());
  } else {
    gtk::present_when_shown(window->GetHandle());
    window->Show();
    window->Raise();
    if (first != nullptr) first->SetFocus();
  }
  update_modality();
}

wxWindow* DialogCore::first_tab_stop() const {
  for (const ControlTemplate* c : reading_order(table)) {
    if (c->kind == ControlKind::static_text) continue;
    wxWindow* w = find(c->id);
    if (w != nullptr && w->IsEnabled() && w->IsShown() && w->CanAcceptFocus()) return w;
  }
  return nullptr;
}

void DialogCore::forget_window() {
  for (auto& page : pages) page->forget_window();
  pages.clear();
  auto& cores = open_cores();
  cores.erase(std::remove(cores.begin(), cores.end(), shared_from_this()), cores.end());
  window = nullptr;
  controls.clear();
  templates.clear();
  progress.clear();
  items.clear();
  mode = RunMode::closed;
}

void DialogCore::close_window() {
  if (window == nullptr) return;
  auto self = shared_from_this();
  wxWindow* w = window;
  const bool top_level = w->IsTopLevel();
  const bool had_focus = top_level && focused_core() == this;
  forget_window();
  if (top_level) {
    w->Hide();
    w->Destroy();  // deferred by the toolkit: safe inside the window's own handlers
  } else if (auto* book = dynamic_cast<wxNotebook*>(w->GetParent())) {
    const int index = book->FindPage(w);
    if (index != wxNOT_FOUND) book->RemovePage(static_cast<size_t>(index));
    w->Destroy();
  } else {
    w->Destroy();
  }
  update_modality();
  if (had_focus) focus_next_window();
}

void DialogCore::window_destroyed() {
  // The toolkit destroyed the window on its own, with its parent window (an
  // owner that closed first): the dialog ends with the cancel result.
  const RunMode was = mode;
  forget_window();
  if (was == RunMode::gui_loop && !ended) {
    ended = true;
    result = id_cancel;
    exit_ready_loops();
  }
  if (was == RunMode::worker_wait) finish_worker_run(id_cancel);
  update_modality();
}

void DialogCore::command(int id) { dispatch_later(EventKind::click, id); }

void DialogCore::close_box() { press_escape(); }

}  // namespace detail
}  // namespace plenwick::ui

// Window lifetime of the dialog layer: building a dialog's window and
// controls from its table, modal runs on the GUI thread and on workers, and
// what Enter, Escape and the close box do. Which windows take input and hold
// the keyboard is ui/window_focus.cpp's.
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

// GUI loops of dialogs run modally on the GUI thread, innermost last.
std::vector<DialogCore*>& gui_loops() {
  static std::vector<DialogCore*> loops;
  return loops;
}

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

// Retries the end of a GUI loop that was not the innermost one when its
// dialog ended (another toolkit loop, a file chooser say, was running).
class DeferredExitTimer : public wxTimer {
 public:
  void Notify() override { exit_ready_loops(); }
};

DeferredExitTimer& deferred_exit_timer() {
  static auto* timer = new DeferredExitTimer;  // lives as long as the program
  return *timer;
}

}  // namespace

std::vector<std::shared_ptr<DialogCore>>& open_cores() {
  static std::vector<std::shared_ptr<DialogCore>> cores;
  return cores;
}

void exit_ready_loops() {
  auto& loops = gui_loops();
  if (loops.empty()) return;
  DialogCore* top = loops.back();
  if (!top->ended || top->loop == nullptr) return;
  if (wxEventLoopBase::GetActive() == top->loop) {
    top->loop->ScheduleExit(top->result);
  } else {
    deferred_exit_timer().StartOnce(20);
  }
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
      long s = wxCB_DROPDOWN | ((c.styles & style::sorted) ? wxCB_SORT : 0);
      auto* combo = new wxComboBox(window, wid, text, pos, wxSize(size.x, -1), 0, nullptr, s);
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
      long s = wxLB_SINGLE | wxLB_NEEDED_SB | ((c.styles & style::sorted) ? wxLB_SORT : 0);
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
      core->dispatch(kind, id);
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
    core->dispatch(EventKind::tab_change, id);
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
  if (tlw != nullptr && ((table.styles & dialog_style::centered) || parent_window() == nullptr)) {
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
    if (!open_choosers().empty()) gtk::stack_below_when_shown(window->GetHandle(), open_choosers().back()->GetHandle());
    tlw->ShowWithoutActivating();
    if (first != nullptr) gtk::set_focus_quietly(window->GetHandle(), first->GetHandle());
  } else {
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

void DialogCore::finish_worker_run(int run_result) {
  auto run = std::move(worker_run);
  worker_run.reset();
  if (!run) return;
  {
    std::lock_guard lock(wait_mutex());
    run->result = run_result;
    run->done = true;
  }
  notify_waiters();
}

void DialogCore::end(int end_result) {
  if (window == nullptr) return;
  switch (mode) {
    case RunMode::gui_loop:
      // The window goes when its loop has returned: at once when that loop is
      // the innermost one, otherwise once the loops inside it have returned.
      // Until then it is only hidden (its controls stay readable).
      if (ended) return;
      ended = true;
      result = end_result;
      window->Hide();
      update_modality();
      exit_ready_loops();
      break;
    case RunMode::worker_wait:
      close_window();
      finish_worker_run(end_result);
      break;
    case RunMode::modeless:
      close_window();
      break;
    case RunMode::page:
    case RunMode::closed:
      break;
  }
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

int DialogCore::run_gui_loop() {
  if (window != nullptr) return id_cancel;
  auto self = shared_from_this();
  if (!open_window(RunMode::gui_loop)) return id_cancel;
  if (ended) {  // ended by on_init_dialog
    close_window();
    return result;
  }
  show_opened_window();
  wxGUIEventLoop modal_loop;
  loop = &modal_loop;
  gui_loops().push_back(this);
  modal_loop.Run();
  gui_loops().pop_back();
  loop = nullptr;
  close_window();
  exit_ready_loops();  // an outer dialog may have ended meanwhile
  return result;
}

void DialogCore::start_worker_run(const std::shared_ptr<WorkerRun>& run) {
  if (window != nullptr) {  // already open: this run ends at once, the other goes on
    {
      std::lock_guard lock(wait_mutex());
      run->done = true;
    }
    notify_waiters();
    return;
  }
  worker_run = run;
  if (!open_window(RunMode::worker_wait)) {
    finish_worker_run(id_cancel);
    return;
  }
  if (window == nullptr) return;  // ended by on_init_dialog: the run is finished
  show_opened_window();
}

void DialogCore::dispatch(EventKind kind, int id) {
  if (quiet > 0) return;  // the toolkit's echo of a change made by the program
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

void DialogCore::command(int id) { dispatch(EventKind::click, id); }

void DialogCore::press_escape() {
  if (window == nullptr || !window->IsEnabled()) return;
  command(id_cancel);
}

void DialogCore::close_box() { press_escape(); }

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

}  // namespace detail
}  // namespace plenwick::ui

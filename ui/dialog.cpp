#include "ui/dialog.h"

#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/notebook.h>

#include <algorithm>

#include "resources/icon_141.h"
#include "ui/internal.h"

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

bool is_top_level(const wxWindow* w) { return w != nullptr && w->IsTopLevel(); }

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

// The modal dialog that takes input now: the one that opened last and still runs.
static DialogCore* top_modal() {
  DialogCore* top = nullptr;
  for (auto& core : open_cores()) {
    const bool running = (core->mode == RunMode::gui_loop && !core->ended) ||
                         core->mode == RunMode::worker_wait;
    if (running && is_top_level(core->window)) top = core.get();
  }
  return top;
}

void update_modality() {
  DialogCore* top = top_modal();
  for (auto& core : open_cores()) {
    if (!is_top_level(core->window)) continue;
    const bool on = core->user_enabled && (top == nullptr || top == core.get());
    if (core->window->IsThisEnabled() != on) core->window->Enable(on);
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
        default_button = c.id;
      }
      w = b;
      break;
    }
    case ControlKind::static_text:
      w = new wxStaticText(window, wid, text, pos, size,
                           wxST_NO_AUTORESIZE | ((c.styles & style::border) ? wxBORDER_SIMPLE : 0));
      break;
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
      w = new wxComboBox(window, wid, text, pos, wxSize(size.x, -1), 0, nullptr, s);
      break;
    }
    case ControlKind::list_box: {
      long s = wxLB_SINGLE | wxLB_NEEDED_SB | ((c.styles & style::sorted) ? wxLB_SORT : 0);
      w = new wxListBox(window, wid, pos, size, 0, nullptr, s);
      break;
    }
    case ControlKind::progress_bar:
      w = new wxGauge(window, wid, 100, pos, size, wxGA_HORIZONTAL | wxGA_SMOOTH);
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
  // others in table order, which is the tab order.
  std::vector<const ControlTemplate*> order;
  for (const auto& c : table.controls) {
    if (c.kind == ControlKind::group_box) order.push_back(&c);
  }
  for (const auto& c : table.controls) {
    if (c.kind != ControlKind::group_box) order.push_back(&c);
  }
  int unnumbered = 0;
  for (const ControlTemplate* c : order) {
    wxWindow* w = create_control(*c);
    // Unnumbered controls are kept under keys no table uses.
    controls[c->id == resources::no_id ? -1000 - unnumbered++ : c->id] = w;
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
    if (core && event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
      core->press_escape();
      return;
    }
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
    window->SetClientSize(window->ConvertDialogToPixels(wxSize(table.cx, table.cy)));
  }
  mode = run_mode;
  ended = false;
  result = id_cancel;
  default_button = -1;
  build_controls();
  bind_events();
  open_cores().push_back(shared_from_this());
  if (Dialog* d = dialog.load()) d->on_init_dialog();
  return true;
}

void DialogCore::show_opened_window() {
  if (window == nullptr) return;
  auto* tlw = dynamic_cast<wxTopLevelWindow*>(window);
  if (tlw != nullptr && ((table.styles & dialog_style::centered) || parent_window() == nullptr)) {
    tlw->CentreOnScreen();
  } else {
    window->CentreOnParent();
  }
  update_modality();
  window->Show();
  window->Raise();
  update_modality();
}

void DialogCore::forget_window() {
  for (auto& page : pages) page->forget_window();
  pages.clear();
  auto& cores = open_cores();
  cores.erase(std::remove(cores.begin(), cores.end(), shared_from_this()), cores.end());
  window = nullptr;
  controls.clear();
  progress.clear();
  mode = RunMode::closed;
}

void DialogCore::close_window() {
  if (window == nullptr) return;
  auto self = shared_from_this();
  wxWindow* w = window;
  const bool top_level = w->IsTopLevel();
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
  // The input goes back to the modal dialog below, if any.
  if (DialogCore* top = top_modal(); top != nullptr && top_level) top->window->Raise();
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

using detail::DialogCore;
using detail::gui_value;

namespace {

template <class R, class F>
R control_value(const std::shared_ptr<DialogCore>& core, int id, R fallback, F f) {
  return gui_value<R>(
      [core, id, f, fallback]() -> R {
        wxWindow* w = core->find(id);
        return w ? f(w) : fallback;
      },
      fallback);
}

// Setters: changes made by the program fire no events (some toolkit calls
// echo one, e.g. a combo box's text on a new selection).
template <class F>
void control_post(const std::shared_ptr<DialogCore>& core, int id, F f) {
  post_to_gui([core, id, f] {
    if (wxWindow* w = core->find(id)) {
      ++core->quiet;
      f(w);
      --core->quiet;
    }
  });
}

template <class R, class F>
R window_value(const std::shared_ptr<DialogCore>& core, R fallback, F f) {
  return gui_value<R>([core, f, fallback]() -> R { return core->window ? f(core->window) : fallback; },
                      fallback);
}

template <class F>
void window_post(const std::shared_ptr<DialogCore>& core, F f) {
  post_to_gui([core, f] {
    if (core->window) f(core->window);
  });
}

wxItemContainer* items_of(wxWindow* w) { return dynamic_cast<wxItemContainer*>(w); }

Rect to_rect(const wxRect& r) { return Rect{r.x, r.y, r.width, r.height}; }

bool contains_focus(wxWindow* w) {
  for (wxWindow* f = wxWindow::FindFocus(); f != nullptr; f = f->GetParent()) {
    if (f == w) return true;
    if (f->IsTopLevel()) break;
  }
  return false;
}

void apply_progress(wxWindow* w, const DialogCore::Progress& p) {
  auto* gauge = dynamic_cast<wxGauge*>(w);
  if (gauge == nullptr) return;
  const long long span = static_cast<long long>(p.upper) - p.lower;
  if (span <= 0 || span > INT32_MAX) {
    gauge->SetValue(0);
    gauge->SetRange(span <= 0 ? 1 : INT32_MAX);
    gauge->SetValue(span <= 0 ? 0 : static_cast<int>((static_cast<long long>(p.position) - p.lower) *
                                                      INT32_MAX / span));
    return;
  }
  gauge->SetValue(0);  // the toolkit refuses a range below the current value
  gauge->SetRange(static_cast<int>(span));
  gauge->SetValue(static_cast<int>(static_cast<long long>(p.position) - p.lower));
}

}  // namespace

// ---- Control -------------------------------------------------------------------

bool Control::exists() const {
  return control_value(core_, id_, false, [](wxWindow*) { return true; });
}

std::wstring Control::text() const {
  return control_value(core_, id_, std::wstring(), [](wxWindow* w) {
    if (auto* entry = dynamic_cast<wxTextEntry*>(w)) return entry->GetValue().ToStdWstring();
    return w->GetLabel().ToStdWstring();
  });
}

void Control::set_text(const std::wstring& value) {
  control_post(core_, id_, [value](wxWindow* w) {
    if (auto* entry = dynamic_cast<wxTextEntry*>(w)) {
      entry->ChangeValue(wxString(value));
    } else {
      w->SetLabel(wxString(value));
    }
  });
}

bool Control::is_enabled() const {
  return control_value(core_, id_, false, [](wxWindow* w) { return w->IsThisEnabled(); });
}

void Control::enable(bool on) {
  control_post(core_, id_, [on](wxWindow* w) { w->Enable(on); });
}

bool Control::is_visible() const {
  return control_value(core_, id_, false, [](wxWindow* w) { return w->IsShown(); });
}

void Control::show(bool on) {
  control_post(core_, id_, [on](wxWindow* w) { w->Show(on); });
}

void Control::focus() {
  control_post(core_, id_, [](wxWindow* w) { w->SetFocus(); });
}

bool Control::has_focus() const {
  return control_value(core_, id_, false, [](wxWindow* w) { return contains_focus(w); });
}

Rect Control::rect() const {
  return control_value(core_, id_, Rect{}, [](wxWindow* w) { return to_rect(w->GetRect()); });
}

void Control::move(const Rect& r) {
  control_post(core_, id_, [r](wxWindow* w) { w->SetSize(r.x, r.y, r.width, r.height); });
}

Check Control::check() const {
  return control_value(core_, id_, Check::unchecked, [](wxWindow* w) {
    auto* box = dynamic_cast<wxCheckBox*>(w);
    if (box == nullptr) return Check::unchecked;
    switch (box->Get3StateValue()) {
      case wxCHK_CHECKED:
        return Check::checked;
      case wxCHK_UNDETERMINED:
        return Check::indeterminate;
      default:
        return Check::unchecked;
    }
  });
}

void Control::set_check(Check state) {
  control_post(core_, id_, [state](wxWindow* w) {
    auto* box = dynamic_cast<wxCheckBox*>(w);
    if (box == nullptr) return;
    box->Set3StateValue(state == Check::checked         ? wxCHK_CHECKED
                        : state == Check::indeterminate ? wxCHK_UNDETERMINED
                                                        : wxCHK_UNCHECKED);
  });
}

void Control::reset_content() {
  control_post(core_, id_, [](wxWindow* w) {
    if (auto* items = items_of(w)) items->Clear();
    if (auto* combo = dynamic_cast<wxComboBox*>(w)) combo->ChangeValue(wxString());
  });
}

void Control::add_string(const std::wstring& item) {
  control_post(core_, id_, [item](wxWindow* w) {
    if (auto* items = items_of(w)) items->Append(wxString(item));
  });
}

int Control::count() const {
  return control_value(core_, id_, 0, [](wxWindow* w) {
    auto* items = items_of(w);
    return items ? static_cast<int>(items->GetCount()) : 0;
  });
}

int Control::selection() const {
  return control_value(core_, id_, -1, [](wxWindow* w) {
    auto* items = items_of(w);
    return items ? items->GetSelection() : -1;
  });
}

void Control::set_selection(int index) {
  control_post(core_, id_, [index](wxWindow* w) {
    auto* items = items_of(w);
    if (items == nullptr) return;
    if (index < 0 || index >= static_cast<int>(items->GetCount())) {
      items->SetSelection(wxNOT_FOUND);
      if (auto* combo = dynamic_cast<wxComboBox*>(w)) combo->ChangeValue(wxString());
      return;
    }
    items->SetSelection(index);
  });
}

std::wstring Control::item_text(int index) const {
  return control_value(core_, id_, std::wstring(), [index](wxWindow* w) {
    auto* items = items_of(w);
    if (items == nullptr || index < 0 || index >= static_cast<int>(items->GetCount())) {
      return std::wstring();
    }
    return items->GetString(static_cast<unsigned>(index)).ToStdWstring();
  });
}

int Control::find_exact(const std::wstring& item) const {
  return control_value(core_, id_, -1, [item](wxWindow* w) {
    auto* items = items_of(w);
    if (items == nullptr) return -1;
    const wxString wanted(item);
    for (unsigned i = 0; i < items->GetCount(); ++i) {
      if (items->GetString(i) == wanted) return static_cast<int>(i);
    }
    return -1;
  });
}

void Control::set_range(int lower, int upper) {
  post_to_gui([core = core_, id = id_, lower, upper] {
    wxWindow* w = core->find(id);
    auto it = core->progress.find(id);
    if (w == nullptr || it == core->progress.end()) return;
    auto& p = it->second;
    p.lower = lower;
    p.upper = upper;
    p.position = std::clamp(p.position, std::min(lower, upper), std::max(lower, upper));
    apply_progress(w, p);
  });
}

void Control::set_position(int position) {
  post_to_gui([core = core_, id = id_, position] {
    wxWindow* w = core->find(id);
    auto it = core->progress.find(id);
    if (w == nullptr || it == core->progress.end()) return;
    auto& p = it->second;
    p.position = std::clamp(position, std::min(p.lower, p.upper), std::max(p.lower, p.upper));
    apply_progress(w, p);
  });
}

namespace {

// One value of a progress bar's state, 0 for a control that is not one.
int progress_value(const std::shared_ptr<detail::DialogCore>& core, int id,
                   int detail::DialogCore::Progress::*field) {
  return gui_value<int>(
      [core, id, field] {
        auto it = core->progress.find(id);
        return it == core->progress.end() ? 0 : it->second.*field;
      },
      0);
}

}  // namespace

int Control::position() const { return progress_value(core_, id_, &detail::DialogCore::Progress::position); }

int Control::range_lower() const { return progress_value(core_, id_, &detail::DialogCore::Progress::lower); }

int Control::range_upper() const { return progress_value(core_, id_, &detail::DialogCore::Progress::upper); }

void Control::add_page(Dialog& page, const std::wstring& tab_text) {
  auto page_core = DialogCore::of(page);
  call_on_gui([core = core_, id = id_, page_core, tab_text] {
    auto* book = dynamic_cast<wxNotebook*>(core->find(id));
    if (book == nullptr || page_core->window != nullptr) return;
    if (!page_core->open_window(detail::RunMode::page, book) || page_core->window == nullptr) return;
    ++core->quiet;
    book->AddPage(page_core->window, wxString(tab_text), book->GetPageCount() == 0);
    --core->quiet;
    core->pages.push_back(page_core);
  });
}

int Control::page_count() const {
  return control_value(core_, id_, 0, [](wxWindow* w) {
    auto* book = dynamic_cast<wxNotebook*>(w);
    return book ? static_cast<int>(book->GetPageCount()) : 0;
  });
}

int Control::selected_page() const {
  return control_value(core_, id_, -1, [](wxWindow* w) {
    auto* book = dynamic_cast<wxNotebook*>(w);
    return book ? book->GetSelection() : -1;
  });
}

void Control::select_page(int index) {
  control_post(core_, id_, [index](wxWindow* w) {
    auto* book = dynamic_cast<wxNotebook*>(w);
    if (book && index >= 0 && index < static_cast<int>(book->GetPageCount())) {
      book->ChangeSelection(static_cast<size_t>(index));
    }
  });
}

// ---- Dialog --------------------------------------------------------------------

Dialog::Dialog(const resources::DialogTemplate& table, Dialog* owner)
    : table_(table), owner_(owner), core_(std::make_shared<DialogCore>(this, table, owner)) {}

Dialog::~Dialog() {
  auto core = core_;
  auto detach = [core] {
    core->dialog.store(nullptr);
    if (core->window == nullptr) return;
    if (core->mode == detail::RunMode::gui_loop || core->mode == detail::RunMode::worker_wait) {
      core->end(id_cancel);
    } else {
      core->close_window();
    }
  };
  if (!call_on_gui(detach)) core->dialog.store(nullptr);
}

int Dialog::run_modal() {
  if (closing() || !detail::gui_ready()) return id_cancel;
  if (is_gui_thread()) return core_->run_gui_loop();
  auto run = std::make_shared<detail::WorkerRun>();
  post_to_gui([core = core_, run] { core->start_worker_run(run); });
  std::unique_lock lock(detail::wait_mutex());
  detail::wait_condition().wait(lock, [&] { return run->done || closing(); });
  return run->done ? run->result : id_cancel;
}

void Dialog::end_dialog(int result) {
  post_to_gui([core = core_, result] { core->end(result); });
}

void Dialog::show_modeless() {
  call_on_gui([core = core_] {
    if (core->window != nullptr) return;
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
    core->user_enabled = on;
    if (core->window == nullptr) return;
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
  window_post(core_, [r](wxWindow* w) {
    wxPoint p(r.x, r.y);
    if (!w->IsTopLevel() && w->GetParent()) p = w->GetParent()->ScreenToClient(p);
    w->SetSize(p.x, p.y, r.width, r.height);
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
        const wxPoint p = w->ConvertDialogToPixels(wxPoint(units.x, units.y));
        const wxSize s = w->ConvertDialogToPixels(wxSize(units.width, units.height));
        return Rect{p.x, p.y, s.x, s.y};
      },
      Rect{});
}

void Dialog::on_click(int id, Handler h) {
  std::lock_guard lock(core_->handlers_mutex);
  core_->handlers[{detail::EventKind::click, id}] = std::move(h);
}

void Dialog::on_text_change(int id, Handler h) {
  std::lock_guard lock(core_->handlers_mutex);
  core_->handlers[{detail::EventKind::text_change, id}] = std::move(h);
}

void Dialog::on_selection_change(int id, Handler h) {
  std::lock_guard lock(core_->handlers_mutex);
  core_->handlers[{detail::EventKind::selection_change, id}] = std::move(h);
}

void Dialog::on_tab_change(int id, Handler h) {
  std::lock_guard lock(core_->handlers_mutex);
  core_->handlers[{detail::EventKind::tab_change, id}] = std::move(h);
}

}  // namespace plenwick::ui

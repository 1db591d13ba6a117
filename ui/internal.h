// Inside the dialog layer: the toolkit-facing state shared by its sources.
// Not for use outside ui/.
#pragma once

#include <wx/wx.h>
// After wx.h: the weak reference's header relies on what wx.h brings in.
#include <wx/weakref.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/dialog.h"
#include "ui/file_chooser.h"

namespace plenwick::ui::detail {

// ---- GUI thread and waiting ------------------------------------------------

// One lock and one condition for everything a thread waits for: the end of a
// call carried over to the GUI thread, the end of a worker's modal run, held
// message boxes of the test seam, and the closing flag.
std::mutex& wait_mutex();
std::condition_variable& wait_condition();
// Notifies every waiter after a change made under wait_mutex().
void notify_waiters();

// Marks the calling thread as the GUI thread (at toolkit start).
void set_gui_thread();
bool gui_ready();

// Runs `f` on the GUI thread and returns its value, or `fallback` when the
// program is closing (or there is no GUI thread). Safe when a closing releases
// the caller early: the value lives in shared state.
template <class R, class F>
R gui_value(F f, R fallback) {
  if (is_gui_thread()) return f();
  auto value = std::make_shared<std::optional<R>>();
  if (!call_on_gui([value, f]() mutable { *value = f(); }) || !value->has_value()) return fallback;
  return std::move(**value);
}

// Set once the program begins to close (see ui::begin_closing).
inline std::atomic<bool> closing_flag{false};

// Drops the calls queued for the GUI thread.
void clear_queued_calls();

// Queues `call` for the GUI thread even when called there (it runs after the
// current event). Dropped while closing.
void queue_call(std::function<void()> call);

// Carries out the queued calls (reentrant: a call may run a modal loop that
// carries out further calls). Returns whether it ran one.
bool run_one_queued_call();

// ---- dialogs -----------------------------------------------------------------

using EventKind = Event;

// The state behind a Dialog object. Everything but the handlers and the run
// state shared with a waiting worker is touched on the GUI thread only.
struct WorkerRun {
  bool done = false;  // guarded by wait_mutex()
  int result = id_cancel;
};

enum class RunMode { closed, gui_loop, worker_wait, modeless, page };

// An item of a combo box or list box, with what orders it (ui/item_lists.cpp).
struct ItemRecord {
  wxString text;
  std::string utf8;
  std::string key;  // collation key
};

struct DialogCore : std::enable_shared_from_this<DialogCore> {
  DialogCore(Dialog* dialog, const resources::DialogTemplate& table, Dialog* owner);

  std::atomic<Dialog*> dialog;  // nullptr once the Dialog object is gone
  const resources::DialogTemplate& table;
  std::shared_ptr<DialogCore> owner;

  // Handlers, bound from any thread before the window exists.
  std::mutex handlers_mutex;
  std::map<std::pair<EventKind, int>, Dialog::Handler> handlers;
  std::function<void()> handler_for(EventKind kind, int id);

  // GUI thread only.
  wxWindow* window = nullptr;  // the dialog window or the page panel
  std::map<int, wxWindow*> controls;
  std::map<wxWindow*, const resources::ControlTemplate*> templates;  // each control's table row
  struct Progress {
    int lower = 0, upper = 100, position = 0;
  };
  std::map<int, Progress> progress;
  std::map<wxWindow*, std::vector<ItemRecord>> items;  // of combo and list boxes, in order
  std::vector<std::shared_ptr<DialogCore>> pages;
  RunMode mode = RunMode::closed;
  bool user_enabled = true;
  int quiet = 0;  // > 0 while the program itself changes a control: no events
  int default_button = -1;  // number of the default push button, -1 none
  int external_modals = 0;  // toolkit choosers and boxes open over this window
  bool placed_before_shown = false;  // moved before it first showed: it opens there, not centred
  // GUI loop run.
  wxEventLoopBase* loop = nullptr;
  bool ended = false;
  int result = id_cancel;
  // Worker run.
  std::shared_ptr<WorkerRun> worker_run;
  // Handlers of this dialog running on the GUI thread. A worker's run that
  // ends meanwhile returns once they have returned, so the worker never
  // destroys the dialog under a handler still using it.
  int handlers_running = 0;
  std::optional<int> worker_result_due;

  // Window life (GUI thread).
  bool open_window(RunMode run_mode, wxWindow* parent_for_page = nullptr);
  void close_window();
  void forget_window();     // drops the window and its pages' windows (no destroying)
  void window_destroyed();  // the toolkit destroyed the window on its own
  wxWindow* find(int id) const;
  wxWindow* parent_window() const;
  wxWindow* stacking_parent() const;  // the window this one stays above
  // Accessibility (GUI thread).
  void apply_accessibility();
  wxWindow* alert_text() const;
  void describe_alert();
  // What an alert tells when its text is shown shortened: the whole text.
  wxString alert_description;

  // Runs (GUI thread).
  int run_gui_loop();
  void start_worker_run(const std::shared_ptr<WorkerRun>& run);
  void end(int result);

  // Commands (GUI thread): what a click, Escape, the close box, Enter do.
  void command(int id);  // runs the click's handler after the current event
  void dispatch(EventKind kind, int id);
  void dispatch_later(EventKind kind, int id);
  bool still_wanted(int id) const;  // a deferred event of control `id` is still to be handled
  void press_enter();
  void press_escape();
  void close_box();
  int number_of(wxObject* object) const;
  void finish_worker_run(int result);    // once no handler of the dialog runs
  void complete_worker_run(int result);  // at once
  void show_opened_window();
  wxWindow* first_tab_stop() const;
  // The control that had the focus when the window was kept from input.
  wxWeakRef<wxWindow> focus_before_disable;
  void remember_focus();
  void restore_focus();  // back on the remembered control, if it still takes the focus
  static std::shared_ptr<DialogCore> of(const Dialog& dialog) { return dialog.core_; }

 private:
  void build_controls();
  void make_room();
  void fit_font_to_screen();
  void fit_group_boxes();
  wxWindow* create_control(const resources::ControlTemplate& c);
  void bind_events();
};

// A value read from a dialog's window on the GUI thread; `fallback` while closed.
template <class R, class F>
R window_value(const std::shared_ptr<DialogCore>& core, R fallback, F f) {
  return gui_value<R>([core, f, fallback]() -> R { return core->window ? f(core->window) : fallback; },
                      fallback);
}

// A change of a dialog's window, queued for the GUI thread; nothing while closed.
template <class F>
void window_post(const std::shared_ptr<DialogCore>& core, F f) {
  post_to_gui([core, f] {
    if (core->window) f(core->window);
  });
}

inline Rect to_rect(const wxRect& r) { return Rect{r.x, r.y, r.width, r.height}; }

// Open dialogs and modality (GUI thread; ui/window_focus.cpp).
std::vector<std::shared_ptr<DialogCore>>& open_cores();
bool is_top_level(const wxWindow* w);
DialogCore* main_core();     // the program's main window: the oldest open top-level dialog
DialogCore* focused_core();  // the open top-level dialog that holds the keyboard, if any
// Whether the user works in a window of ours other than `core`'s, so that
// `core`'s window opens without taking the keyboard.
bool another_window_in_use(const DialogCore& core);
void update_modality();
// Gives the keyboard back to the window of ours the user worked in last
// that takes input (or to the open chooser).
void focus_next_window();
// The window manager made `core`'s window the active one.
void window_activated(DialogCore& core);

// While it lives, a window of the toolkit's own (a file chooser) runs
// modally over `owner`'s window, which takes no input meanwhile, and stays
// above the program's other windows (GUI thread).
class ExternalModal {
 public:
  ExternalModal(const Dialog* owner, wxWindow* chooser);
  ~ExternalModal();
  ExternalModal(const ExternalModal&) = delete;
  ExternalModal& operator=(const ExternalModal&) = delete;

 private:
  std::shared_ptr<DialogCore> core_;
  wxWindow* chooser_;
};
// The toolkit's windows open under an ExternalModal, oldest first.
std::vector<wxWindow*>& open_choosers();

// Ends GUI loops whose dialog has ended once they are the innermost loop.
void exit_ready_loops();

// Whether a window of ours runs modally over the main window: a GUI loop of
// another dialog, or a toolkit chooser (GUI thread).
bool modal_window_running();
// Carries out the tasks of post_when_no_modal_window that may run now; called
// after a modal window has closed (GUI thread).
void run_tasks_after_modal();
// Writes a text that a window shows cut short, whole, on the trace.
void trace_whole_text(const wxString& whole);

// ---- items of combo boxes and list boxes (ui/item_lists.cpp) ------------------

// Whether control `w` of `core` keeps its items sorted (its table says so).
bool keeps_sorted(const DialogCore& core, wxWindow* w);
// Removes every item of `w`.
void clear_items(DialogCore& core, wxWindow* w);
// Adds an item, at its place in the order when the control is sorted.
void add_item(DialogCore& core, wxWindow* w, const wxString& text);
// Makes `texts` the items of `w` (sorted when the control is), the control
// frozen meanwhile: changed item by item when few differ, else filled anew
// at once. A combo box's field keeps its text.
void set_items(DialogCore& core, wxWindow* w, const std::vector<std::wstring>& texts);
// The index of the first item equal to `text`, or -1.
int find_item(const DialogCore& core, wxWindow* w, const wxString& text);

// ---- message boxes and choosers ---------------------------------------------

// The windows behind message_box() and the choosers. GUI test programs link
// calls of their own in place of ui/message_box.cpp and ui/file_chooser.cpp,
// which show these only when a test asks for the real windows.
int show_message_box(const Dialog* owner, const std::wstring& text);
std::wstring show_file_chooser(const Dialog* owner, const FileChooserOptions& options, bool save);
// A save chooser's path with `extension` added when its name has none.
std::wstring with_default_extension(std::wstring path, const std::wstring& extension);

// The toolkit's application object of the program and of the GUI test programs.
class Application : public wxApp {
 public:
  bool OnInit() override;
};

}  // namespace plenwick::ui::detail

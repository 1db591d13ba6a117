// Inside the dialog layer: the toolkit-facing state shared by its sources.
// Not for use outside ui/.
#pragma once

#include <wx/wx.h>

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
#include "ui/testing.h"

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

// Clears the closing flag (tests of the program's end) and drops queued calls.
void reset_closing();
void clear_queued_calls();

// Queues `call` for the GUI thread even when called there (it runs after the
// current event). Dropped while closing.
void queue_call(std::function<void()> call);

// Carries out the queued calls (reentrant: a call may run a modal loop that
// carries out further calls). Returns whether it ran one.
bool run_one_queued_call();

// ---- dialogs -----------------------------------------------------------------

enum class EventKind { click, text_change, selection_change, tab_change };

// The state behind a Dialog object. Everything but the handlers and the run
// state shared with a waiting worker is touched on the GUI thread only.
struct WorkerRun {
  bool done = false;  // guarded by wait_mutex()
  int result = id_cancel;
};

enum class RunMode { closed, gui_loop, worker_wait, modeless, page };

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
  struct Progress {
    int lower = 0, upper = 100, position = 0;
  };
  std::map<int, Progress> progress;
  std::vector<std::shared_ptr<DialogCore>> pages;
  RunMode mode = RunMode::closed;
  bool user_enabled = true;
  int quiet = 0;  // > 0 while the program itself changes a control: no events
  int default_button = -1;  // number of the default push button, -1 none
  // GUI loop run.
  wxEventLoopBase* loop = nullptr;
  bool ended = false;
  int result = id_cancel;
  // Worker run.
  std::shared_ptr<WorkerRun> worker_run;

  // Window life (GUI thread).
  bool open_window(RunMode run_mode, wxWindow* parent_for_page = nullptr);
  void close_window();
  void forget_window();     // drops the window and its pages' windows (no destroying)
  void window_destroyed();  // the toolkit destroyed the window on its own
  wxWindow* find(int id) const;
  wxWindow* parent_window() const;

  // Runs (GUI thread).
  int run_gui_loop();
  void start_worker_run(const std::shared_ptr<WorkerRun>& run);
  void end(int result);

  // Commands (GUI thread): what a click, Escape, the close box, Enter do.
  void command(int id);
  void dispatch(EventKind kind, int id);
  void press_enter();
  void press_escape();
  void close_box();
  int number_of(wxObject* object) const;
  void finish_worker_run(int result);
  void show_opened_window();
  static std::shared_ptr<DialogCore> of(const Dialog& dialog) { return dialog.core_; }

 private:
  void build_controls();
  wxWindow* create_control(const resources::ControlTemplate& c);
  void bind_events();
};

// Open dialogs and modality (GUI thread).
std::vector<std::shared_ptr<DialogCore>>& open_cores();
void update_modality();

// Ends GUI loops whose dialog has ended once they are the innermost loop.
void exit_ready_loops();

// ---- test seam state -------------------------------------------------------

struct Seam {
  std::mutex mutex;
  std::deque<std::wstring> chooser_answers;  // empty text: cancel
  int choosers_opened = 0;
  testing::MessageBoxMode mode = testing::MessageBoxMode::show;
  std::vector<testing::MessageBoxRecord> boxes;
  // Held boxes: tickets issued and released; guarded by wait_mutex().
  std::size_t held_issued = 0;
  std::size_t held_released = 0;
};
Seam& seam();

// Takes the next queued chooser answer, if any (and counts the chooser).
std::optional<std::wstring> take_chooser_answer();

}  // namespace plenwick::ui::detail

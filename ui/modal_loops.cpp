// Modal runs of dialogs: a loop of the toolkit on the GUI thread, or a
// worker that waits for the dialog to end; and the end of either.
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

namespace {

// GUI loops of dialogs run modally on the GUI thread, innermost last.
std::vector<DialogCore*>& gui_loops() {
  static std::vector<DialogCore*> loops;
  return loops;
}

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

// Tasks of post_when_no_modal_window that wait, oldest first.
std::deque<std::function<void()>>& tasks_after_modal() {
  static std::deque<std::function<void()>> tasks;
  return tasks;
}

}  // namespace

bool modal_window_running() {
  const DialogCore* main = main_core();
  for (const DialogCore* core : gui_loops())
    if (core != main) return true;
  return !open_choosers().empty();
}

void run_tasks_after_modal() {
  auto& tasks = tasks_after_modal();
  // A task may open a modal window itself: the others wait for it.
  while (!tasks.empty() && !modal_window_running() && !closing()) {
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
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

void DialogCore::finish_worker_run(int run_result) {
  if (handlers_running > 0) {
    worker_result_due = run_result;  // dispatch completes the run when they return
    return;
  }
  complete_worker_run(run_result);
}

void DialogCore::complete_worker_run(int run_result) {
  worker_result_due.reset();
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
  queue_call([] { run_tasks_after_modal(); });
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
  // The last run ended under a handler that has not returned yet: a new
  // run takes its place, so it ends now.
  if (worker_run && worker_result_due) complete_worker_run(*worker_result_due);
  worker_run = run;
  if (!open_window(RunMode::worker_wait)) {
    finish_worker_run(id_cancel);
    return;
  }
  if (window == nullptr) return;  // ended by on_init_dialog: the run is finished
  show_opened_window();
}

}  // namespace plenwick::ui::detail

namespace plenwick::ui {

void post_when_no_modal_window(std::function<void()> task) {
  post_to_gui([task = std::move(task)]() mutable {
    detail::tasks_after_modal().push_back(std::move(task));
    detail::run_tasks_after_modal();
  });
}

}  // namespace plenwick::ui

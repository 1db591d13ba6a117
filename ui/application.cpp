#include "ui/application.h"

#include <cstdio>

#include <fcntl.h>
#include <stdio.h>
#include <cstdlib>
#include <iostream>

#include "session/single_instance.h"
#include "ui/internal.h"

namespace plenwick::ui {
namespace detail {
namespace {

std::atomic<bool> gui_started{false};
std::thread::id gui_thread_id;  // written once before gui_started is set

// Calls handed to the GUI thread, oldest first.
std::mutex queue_mutex;
std::deque<std::function<void()>> queued_calls;

void wake_gui() {
  if (wxTheApp == nullptr) return;
  // The toolkit's queued call: thread-safe, runs on the GUI thread inside
  // whatever event loop is running there (modal ones included).
  wxTheApp->CallAfter([] {
    while (run_one_queued_call()) {
    }
  });
}

}  // namespace

std::mutex& wait_mutex() {
  static std::mutex m;
  return m;
}

std::condition_variable& wait_condition() {
  static std::condition_variable c;
  return c;
}

void notify_waiters() { wait_condition().notify_all(); }

void set_gui_thread() {
  gui_thread_id = std::this_thread::get_id();
  gui_started.store(true);
}

bool gui_ready() { return gui_started.load() && wxTheApp != nullptr; }

bool run_one_queued_call() {
  std::function<void()> call;
  {
    std::lock_guard lock(queue_mutex);
    if (queued_calls.empty()) return false;
    call = std::move(queued_calls.front());
    queued_calls.pop_front();
  }
  call();
  return true;
}

void clear_queued_calls() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex);
    dropped.swap(queued_calls);
  }
}

void queue_call(std::function<void()> call) {
  if (closing() || !gui_ready()) return;
  {
    std::lock_guard lock(queue_mutex);
    queued_calls.push_back(std::move(call));
  }
  wake_gui();
}

}  // namespace detail

bool is_gui_thread() {
  return detail::gui_started.load() && std::this_thread::get_id() == detail::gui_thread_id;
}

void post_to_gui(std::function<void()> task) {
  if (closing() || !detail::gui_ready()) return;
  if (is_gui_thread()) {
    task();
    return;
  }
  detail::queue_call(std::move(task));
}

bool call_on_gui(std::function<void()> task) {
  if (closing() || !detail::gui_ready()) return false;
  if (is_gui_thread()) {
    task();
    return true;
  }
  auto done = std::make_shared<bool>(false);  // guarded by wait_mutex()
  post_to_gui([done, task = std::move(task)] {
    task();
    {
      std::lock_guard lock(detail::wait_mutex());
      *done = true;
    }
    detail::notify_waiters();
  });
  std::unique_lock lock(detail::wait_mutex());
  detail::wait_condition().wait(lock, [&] { return *done || closing(); });
  return *done;
}

void begin_closing() {
  // A later start from now on runs as the session's program.
  release_session_name();
  {
    std::lock_guard lock(detail::wait_mutex());
    detail::closing_flag.store(true);
  }
  detail::clear_queued_calls();
  detail::notify_waiters();
}

bool closing() { return detail::closing_flag.load(); }

namespace {

// Writes out what `stream` still buffers, unless that would wait: when
// another thread is inside a write (it holds the stream), or when the reader
// does not drain the pipe (the descriptor is made non-blocking for the flush,
// then set back, since it may be shared with other processes).
void flush_without_waiting(FILE* stream) {
  if (ftrylockfile(stream) != 0) return;
  const int fd = fileno(stream);
  const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fflush_unlocked(stream);
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
  funlockfile(stream);
}

}  // namespace

void end_program(int exit_code) {
  begin_closing();
  // The standard streams share their buffers with the C streams (the
  // library's default), so flushing these flushes everything written.
  flush_without_waiting(stdout);
  flush_without_waiting(stderr);
  std::_Exit(exit_code);
}

bool wait_serving(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto now = clock::now();
  const auto deadline =
      timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - now)
          ? clock::time_point::max()
          : now + timeout;
  const bool on_gui = is_gui_thread();
  while (!done()) {
    if (closing() || clock::now() >= deadline) return false;
    if (on_gui && detail::run_one_queued_call()) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool join_serving(std::thread& worker) {
  if (!worker.joinable()) return true;
  if (!is_gui_thread()) {
    worker.join();
    return true;
  }
  // std::thread has no "has ended" query: the worker's end is seen through a
  // helper that joins it and raises a flag.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread joiner([&worker, ended] {
    worker.join();
    ended->store(true);
  });
  const bool served = wait_serving([&] { return ended->load(); });
  // Once the program is closing the worker's calls to the GUI thread return
  // at once, so it ends without being served.
  joiner.join();
  return served;
}

namespace detail {

bool Application::OnInit() {
  SetExitOnFrameDelete(false);
  SetAppName("Plenwick");
  return true;
}


}  // namespace detail

int run_application(int argc, char** argv, std::function<int()> start) {
  wxApp::SetInstance(new detail::Application);
  if (!wxEntryStart(argc, argv)) {
    std::cerr << "Plenwick: the windowing toolkit cannot start (no display?)\n";
    return 1;
  }
  detail::set_gui_thread();
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return 1;
  }
  wxTheApp->CallAfter([start = std::move(start)] { end_program(start()); });
  wxTheApp->OnRun();
  end_program(0);
}

}  // namespace plenwick::ui

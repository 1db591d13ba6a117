// The GUI thread: starting the toolkit, carrying calls over from workers, and
// the end of the program.
//
//   int main(int argc, char** argv) {
//     return plenwick::ui::run_application(argc, argv, [] {
//       Schedule::Phan_len_lich_dialog main_window;
//       main_window.run_modal();
//       return 0;  // run_application then ends the program (ui::end_program)
//     });
//   }
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace plenwick::ui {

// Starts the toolkit on the calling thread (which becomes the GUI thread),
// runs `start` on it once the event loop is up, and when `start` returns ends
// the program with its value through end_program: every worker thread ends at
// once. Returns (with 1) only when the toolkit cannot start (no display).
int run_application(int argc, char** argv, std::function<int()> start);

// True on the GUI thread.
bool is_gui_thread();

// Runs `task` on the GUI thread: at once when called there, otherwise queued
// (the toolkit's queued calls; order kept per calling thread) without waiting.
// Dropped while the program is closing.
void post_to_gui(std::function<void()> task);

// Runs `task` on the GUI thread once no window of ours runs modally over the
// main window (a dialog that a command opened, a message box it asked, a file
// chooser): at once when none does, otherwise when the last such window has
// closed. Tasks keep their order; dropped while the program is closing.
void post_when_no_modal_window(std::function<void()> task);

// Runs `task` on the GUI thread and waits for it (directly when called there).
// Returns false without running it when the program is closing (also when the
// closing starts while waiting).
bool call_on_gui(std::function<void()> task);

// The closing flag. begin_closing() sets it and releases every worker that
// waits for the GUI thread (getters return empty values, modal runs id_cancel).
void begin_closing();
bool closing();

// Ends the program at once with `exit_code`, worker threads included: sets the
// closing flag, flushes the standard streams and leaves the process without
// running the destructors of static objects (workers may still be using them).
[[noreturn]] void end_program(int exit_code);

// Waits on the GUI thread without freezing the program's own calls: while
// `done` is false it keeps carrying out the calls that workers hand to the GUI
// thread (but no user input), so a worker that needs the GUI thread cannot
// deadlock with a GUI handler waiting for that worker. On other threads it
// simply polls `done`. Returns false on timeout or when closing.
bool wait_serving(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

// join() for a worker that a GUI handler waits for (uses wait_serving on the
// GUI thread, a plain join elsewhere). The worker is always joined; false
// when the program began closing meanwhile (the worker was no longer served).
bool join_serving(std::thread& worker);

}  // namespace plenwick::ui

// A program whose own work runs beside the GUI thread: the toolkit on the
// main thread, in its event loop all the time, and the work on a thread of
// its own that drives the windows as a worker does.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ui/application.h"
#include "ui/internal.h"
#include "ui/testing.h"

// In display_wait.cpp: opens the display, retrying while the server is busy.
bool wait_for_display();

namespace plenwick::ui::testing {

bool start_gui(int argc, char** argv, const char* no_display) {
  // Keep GTK quiet and self-contained: no settings daemon, no accessibility bus.
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  wxApp::SetInstance(new detail::Application);
  delete wxLog::SetActiveTarget(new wxLogStderr);  // says why the toolkit could not start
  if (!wait_for_display() || !wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "%s\n", no_display);
    return false;
  }
  detail::set_gui_thread();
  return true;
}

int run_work_beside_gui(std::function<int()> work) {
  if (!wxTheApp->CallOnInit()) return 1;
  std::thread worker([work = std::move(work)] {
    const int result = work();
    std::fflush(nullptr);
    // Windows still open and workers still waiting end with the process.
    std::_Exit(result);
  });
  worker.detach();
  wxTheApp->OnRun();
  return 0;
}

int run_beside_gui(int argc, char** argv, std::function<int()> work) {
  if (!start_gui(argc, argv, "this program needs a display (run it under xvfb-run)")) return 1;
  return run_work_beside_gui(std::move(work));
}

}  // namespace plenwick::ui::testing

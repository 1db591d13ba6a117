// main() of GUI test binaries: the toolkit runs on the main thread (the GUI
// thread, in its event loop all the time) and the tests on a thread of their
// own, so that tests drive the real widgets as a user and as worker threads do.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ui/application.h"
#include "ui/internal.h"
#include "ui/testing.h"

// In display_wait.cpp: opens the display, retrying while the server is busy.
bool wait_for_display();

namespace {

// A toolkit assert fails the running test instead of opening its dialog.
void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "toolkit assert in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
      << msg.utf8_str().data();
}

class ResetSeam : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { plenwick::ui::testing::reset(); }
};


}  // namespace

int main(int argc, char** argv) {
  // Keep GTK quiet and self-contained: no settings daemon, no accessibility bus.
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("NO_AT_BRIDGE", "1", 0);
  // GLib's slice allocator hands memory between threads in ways that
  // ThreadSanitizer cannot follow; plain malloc it can.
  setenv("G_SLICE", "always-malloc", 0);
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // listing needs no display

  wxApp::SetInstance(new plenwick::ui::detail::Application);
  delete wxLog::SetActiveTarget(new wxLogStderr);  // says why the toolkit could not start
  if (!wait_for_display() || !wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "GUI tests need a display (run them under xvfb-run)\n");
    return 1;
  }
  plenwick::ui::detail::set_gui_thread();
  wxSetAssertHandler(fail_on_assert);
  delete wxLog::SetActiveTarget(new wxLogStderr);
  if (!wxTheApp->CallOnInit()) return 1;
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetSeam);

  std::thread tests([] {
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    // Windows a failed test left open, and workers still waiting, end with the process.
    std::_Exit(result);
  });
  tests.detach();
  wxTheApp->OnRun();
  return 0;
}

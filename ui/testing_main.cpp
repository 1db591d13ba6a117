// main() of GUI test binaries: the toolkit runs on the main thread (the GUI
// thread, in its event loop all the time) and the tests on a thread of their
// own, so that tests drive the real widgets as a user and as worker threads do.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/internal.h"
#include "ui/testing.h"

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
  // GLib's slice allocator hands memory between threads in ways that
  // ThreadSanitizer cannot follow; plain malloc it can.
  setenv("G_SLICE", "always-malloc", 0);
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // listing needs no display

  namespace t = plenwick::ui::testing;
  if (!t::start_gui(argc, argv, "GUI tests need a display (run them under xvfb-run)")) return 1;
  wxSetAssertHandler(fail_on_assert);
  delete wxLog::SetActiveTarget(new wxLogStderr);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetSeam);
  // Windows a failed test left open, and workers still waiting, end with the process.
  return t::run_work_beside_gui([] { return RUN_ALL_TESTS(); });
}

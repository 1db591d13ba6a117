// A program whose main window closes while a worker waits in a modal run of
// its own and another waits for the GUI thread: the process must end at once
// with the main window's exit code, workers and all. With --blocked-output a
// further worker writes to a standard output that nobody reads: the end must
// not wait for it either.
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "resources/main_window_table.h"
#include "resources/announcement_table.h"
#include "ui/application.h"
#include "ui/dialog.h"

using namespace plenwick;

// Opens the display, retrying while a server busy with other tests refuses.
bool wait_for_display();

int main(int argc, char** argv) {
  const bool blocked_output = argc > 1 && std::strcmp(argv[1], "--blocked-output") == 0;
  if (!wait_for_display()) {
    std::fputs("probe: no display\n", stderr);
    return 1;
  }
  return ui::run_application(argc, argv, [blocked_output] {
    if (blocked_output) {
      std::thread([] {
        const std::vector<char> lines(1 << 16, '\n');
        for (;;) std::fwrite(lines.data(), 1, lines.size(), stdout);  // blocks once the pipe is full
      }).detach();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    static ui::Dialog main_window(resources::dialog_129());
    static ui::Dialog announcement(resources::dialog_142(), &main_window);
    std::thread([] { announcement.run_modal(); }).detach();
    std::thread([] {
      for (;;) main_window.control(1044).text();  // keeps asking the GUI thread
    }).detach();
    // Close the main window as soon as the worker's window is up.
    std::thread([] {
      while (!announcement.is_visible()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      main_window.end_dialog(ui::id_cancel);
    }).detach();
    main_window.run_modal();
    std::fputs("main window closed\n", blocked_output ? stderr : stdout);
    return 3;
  });
}

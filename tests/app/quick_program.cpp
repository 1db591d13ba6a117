// The program with short announcement periods, for the end-to-end run that
// types into the editor while announcements come and go.
#include <chrono>

#include "app/program.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  return plenwick::ui::run_application(argc, argv, [] {
    Schedule::MainWindowSettings settings;
    settings.periods.announcement_cycle = 300ms;
    settings.periods.box_fill_delay = 100ms;
    settings.periods.box_show_time = 1500ms;
    plenwick::run_program(std::move(settings));
    return 0;
  });
}

// The program with short announcement periods, for the end-to-end runs that
// work in the windows while announcements come and go. `FILE` is chosen at
// start as with the program itself.
#include <chrono>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/start_arguments.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const plenwick::StartArguments args =
      plenwick::parse_start_arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (int status = 0; plenwick::answer_without_window(args, status)) return status;
  int toolkit_argc = 1;
  return plenwick::ui::run_application(toolkit_argc, argv, [path = args.schedule_path] {
    Schedule::MainWindowSettings settings;
    settings.schedule_path = path;
    settings.periods.announcement_cycle = 300ms;
    settings.periods.box_fill_delay = 100ms;
    settings.periods.box_show_time = 1500ms;
    plenwick::run_program(std::move(settings));
    return 0;
  });
}

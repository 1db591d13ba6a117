// Plenwick: the main window and the windows its commands open.
#include <string>
#include <vector>

#include "app/program.h"
#include "app/start_arguments.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  // --help, --version and bad arguments are answered before any window opens;
  // the toolkit sees only the program name.
  const plenwick::StartArguments args =
      plenwick::parse_start_arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (int status = 0; plenwick::answer_without_window(args, status)) return status;
  int toolkit_argc = 1;
  return plenwick::ui::run_application(toolkit_argc, argv, [path = args.schedule_path] {
    Schedule::MainWindowSettings settings;
    settings.schedule_path = path;
    plenwick::run_program(std::move(settings));
    return 0;
  });
}

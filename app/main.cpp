// Plenwick: the main window and the windows its commands open.
#include "app/help_command.h"
#include "app/start_arguments.h"
#include "app/tolbrin_app.h"
#include "editor/schedule_editor_dialog.h"
#include "tasklist/task_list_dialog.h"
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
    CTolbrinApp app(std::move(settings));
    Schedule::Phan_len_lich_dialog& main_window = app.main_window();
    // The commands' windows.
    main_window.set_view_command([](Schedule::Phan_len_lich_dialog& owner,
                                    const std::shared_ptr<plenwick::ScheduleMap>& schedule) {
      Schedule::run_task_list_viewer(owner, *schedule);
    });
    main_window.set_create_command([](Schedule::Phan_len_lich_dialog& owner,
                                      const std::shared_ptr<plenwick::ScheduleMap>& schedule) {
      Schedule::run_schedule_editor(owner, *schedule);
    });
    main_window.set_help_command(
        [](Schedule::Phan_len_lich_dialog& owner) { plenwick::run_help_command(owner); });
    app.run();
    return 0;
  });
}

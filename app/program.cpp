#include "app/program.h"

#include "app/help_command.h"
#include "app/application_run.h"
#include "editor/schedule_editor_dialog.h"
#include "tasklist/task_list_dialog.h"

namespace plenwick {

void run_program(Schedule::MainWindowSettings settings) {
  CTolbrinApp app(std::move(settings));
  Schedule::Phan_len_lich_dialog& main_window = app.main_window();
  // The commands' windows.
  main_window.set_view_command([](Schedule::Phan_len_lich_dialog& owner,
                                  const std::shared_ptr<ScheduleMap>& schedule) {
    Schedule::run_task_list_viewer(owner, *schedule);
  });
  main_window.set_create_command([](Schedule::Phan_len_lich_dialog& owner,
                                    const std::shared_ptr<ScheduleMap>& schedule) {
    Schedule::run_schedule_editor(owner, *schedule);
  });
  main_window.set_help_command([](Schedule::Phan_len_lich_dialog& owner) { run_help_command(owner); });
  app.run(stop_help_openers);
}

}  // namespace plenwick

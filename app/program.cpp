#include "app/program.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/application_run.h"
#include "app/help_command.h"
#include "app/start_arguments.h"
#include "base/text_codec.h"
#include "editor/schedule_editor_dialog.h"
#include "tasklist/task_list_dialog.h"
#include "ui/application.h"
#include "ui/single_instance.h"

namespace plenwick {
namespace {

// The choices of the last run, and where later changes go. A file that
// cannot be read is ignored (and replaced at the next change).
void remember_choices(Schedule::MainWindowSettings& settings) {
  const std::string path = remembered_choices_path();
  if (path.empty()) return;
  std::string problem;
  settings.remembered = read_remembered_choices(path, problem);
  if (!problem.empty())
    std::fprintf(stderr, "plenwick: the choices remembered in %s are ignored: %s\n", path.c_str(), problem.c_str());
  settings.remember = [path](const RememberedChoices& choices) {
    std::string why;
    if (!write_remembered_choices(path, choices, why))
      std::fprintf(stderr, "plenwick: cannot remember the choices in %s: %s\n", path.c_str(), why.c_str());
  };
}

}  // namespace

int program_main(int argc, char** argv, const Periods& periods) {
  // --help, --version, --autostart and bad arguments are answered before any
  // window opens; the toolkit sees only the program name.
  const StartArguments args = parse_start_arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (int status = 0; answer_without_window(args, status)) return status;

  std::string why_alone;
  const ui::StartRequest request{NarrowText(args.schedule_path), args.activate, ui::launcher_activation_token()};
  switch (ui::claim_session_instance(session_bus_name, request, why_alone)) {
    case ui::InstanceRole::handed_over:
      return 0;
    case ui::InstanceRole::alone:
      if (!why_alone.empty()) std::fprintf(stderr, "plenwick: %s; this start runs on its own\n", why_alone.c_str());
      break;
    case ui::InstanceRole::first:
      break;
  }

  Schedule::MainWindowSettings settings;
  settings.periods = periods;
  settings.schedule_path = args.schedule_path;
  settings.activate_at_start = args.activate;
  settings.trace = args.trace;
  remember_choices(settings);
  if (args.activate && settings.schedule_path.empty() &&
      (!settings.remembered || settings.remembered->schedule_path.empty()))
    std::fprintf(stderr, "plenwick: --activate: no schedule was chosen before; choose one with \"Schedule...\"\n");

  int toolkit_argc = 1;
  return ui::run_application(toolkit_argc, argv, [settings = std::move(settings)]() mutable {
    run_program(std::move(settings));
    return 0;
  });
}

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
  // Later starts in the session land here, each once no window of ours
  // runs modally over the main window (the editor, say, keeps its schedule).
  ui::on_later_start([&main_window](const ui::StartRequest& request) {
    main_window.open_from_later_start(WidenText(request.path), request.activate, request.activation_token);
  });
  app.run(stop_help_openers);
}

}  // namespace plenwick

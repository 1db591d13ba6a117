#include "app/program.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/application_run.h"
#include "app/help_command.h"
#include "app/start_arguments.h"
#include "base/atomic_file.h"
#include "base/text_codec.h"
#include "editor/schedule_editor_dialog.h"
#include "model/schedule_file.h"
#include "session/single_instance.h"
#include "tasklist/task_list_dialog.h"
#include "ui/application.h"

namespace plenwick {
namespace {

// The choices of the last run, and where later changes go. A file that
// cannot be read or parsed is put aside whole and a new one begun.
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

// What saves killed midway left: the temporary files beside the schedules
// this start knows of are removed, and copies of old text that in-place
// saves kept are pointed out, once, without restoring anything.
void tidy_after_killed_saves(const Schedule::MainWindowSettings& settings) {
  if (!settings.schedule_path.empty()) remove_save_leftovers(settings.schedule_path);
  if (settings.remembered && !settings.remembered->schedule_path.empty())
    remove_save_leftovers(settings.remembered->schedule_path);
  const std::string copies = in_place_copies_message(find_in_place_copies());
  if (!copies.empty()) std::fprintf(stderr, "plenwick: %s\n", copies.c_str());
}

}  // namespace

int program_main(int argc, char** argv, const Periods& periods) {
  // --help, --version, --autostart and bad arguments are answered before any
  // window opens; the toolkit sees only the program name.
  const StartArguments args = parse_start_arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (int status = 0; answer_without_window(args, status)) return status;

  std::string why_alone;
  const StartRequest request{args.schedule_path, args.activate, launcher_activation_token()};
  switch (claim_session_instance(session_bus_name, request, why_alone)) {
    case InstanceRole::handed_over:
      return 0;
    case InstanceRole::alone:
      if (!why_alone.empty()) std::fprintf(stderr, "plenwick: %s; this start runs on its own\n", why_alone.c_str());
      break;
    case InstanceRole::first:
      break;
  }

  Schedule::MainWindowSettings settings;
  settings.periods = periods;
  settings.schedule_path = args.schedule_path;
  settings.activate_at_start = args.activate;
  settings.trace = args.trace;
  // Standard output carries the trace alone; without it, the reader's
  // messages are errors like any other.
  if (!args.trace) send_reader_messages_to(std::cerr);
  remember_choices(settings);
  tidy_after_killed_saves(settings);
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
  on_later_start([&main_window](const StartRequest& request) {
    ui::post_when_no_modal_window([&main_window, request] {
      main_window.open_from_later_start(request.path, request.activate, request.activation_token);
    });
  });
  app.run(stop_help_openers);
}

}  // namespace plenwick

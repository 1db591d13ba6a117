// The command line of the desktop program: `plenwick [--activate] [--no-trace]
// [FILE]`, with --help, --version and --autostart answered before any window
// opens.
#pragma once

#include <string>
#include <vector>

namespace plenwick {

struct StartArguments {
  enum class Action { run, help, version, autostart, bad } action = Action::run;
  // Absolute, the file system's bytes as given (a relative FILE after the
  // current folder, nothing normalised); empty when no FILE was given.
  std::string schedule_path;
  bool activate = false;       // --activate: press "Activate" at start
  bool trace = true;           // --no-trace clears it
  bool autostart_on = false;   // --autostart on|off
  std::string error;           // why the arguments are bad
};

inline constexpr const char* start_usage =
    "usage: plenwick [--activate] [--no-trace] [FILE]\n"
    "       plenwick --autostart on|off\n"
    "       plenwick --help | --version\n"
    "Keeps track of planned tasks. With FILE, the program starts with that\n"
    "schedule file chosen on the \"Configuration\" page; press \"Activate\" to\n"
    "load it. Without FILE, the file chosen in the last run is chosen again.\n"
    "  --activate        activate the chosen schedule at once\n"
    "  --no-trace        write no evaluation trace to standard output; the\n"
    "                    reader's messages go to standard error\n"
    "  --autostart on    start at login with the last chosen schedule activated\n"
    "  --autostart off   no longer start at login\n"
    "A program already running in the session takes over a later start: it\n"
    "chooses FILE (and activates it with --activate) and comes forward.\n";

// "plenwick 1.0"
std::string start_version_text();

// `args` without the program name. A relative FILE is made absolute by
// putting the current folder before it; its bytes stay as they are, and
// ".." and links are left for the kernel to follow. A path longer than the
// system takes is refused.
StartArguments parse_start_arguments(const std::vector<std::string>& args);

// What the program prints and the status it ends with for the actions that
// open no window; false for Action::run.
bool answer_without_window(const StartArguments& args, int& exit_status);

}  // namespace plenwick

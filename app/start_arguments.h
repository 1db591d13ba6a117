// The command line of the desktop program: `plenwick [FILE]`, with --help and
// --version answered on standard output before any window opens.
#pragma once

#include <string>
#include <vector>

namespace plenwick {

struct StartArguments {
  enum class Action { run, help, version, bad } action = Action::run;
  std::wstring schedule_path;  // absolute; empty when no FILE was given
  std::string error;           // why the arguments are bad
};

inline constexpr const char* start_usage =
    "usage: plenwick [FILE]\n"
    "       plenwick --help | --version\n"
    "Keeps track of planned tasks. With FILE, the program starts with that\n"
    "schedule file chosen on the \"Configuration\" page; press \"Activate\" to\n"
    "load it.\n";

// "plenwick 1.0"
std::string start_version_text();

// `args` without the program name. A relative FILE is made absolute against
// the current folder; its bytes are read as UTF-8 (others as Windows-1252).
StartArguments parse_start_arguments(const std::vector<std::string>& args);

// What the program prints and the status it ends with for the actions that
// open no window; false for Action::run.
bool answer_without_window(const StartArguments& args, int& exit_status);

}  // namespace plenwick

// The program: the main window with the windows its commands open, run until
// it closes (the program then ends).
#pragma once

#include "app/main_window.h"

namespace plenwick {

// The name the running program owns on the session bus.
inline constexpr const char* session_bus_name = "org.plenwick.plenwick";

// main() of the program with these periods: answers the arguments that open
// no window, hands the start to a program already running in the session,
// or restores the remembered choices and runs the program.
int program_main(int argc, char** argv, const Periods& periods = {});

[[noreturn]] void run_program(Schedule::MainWindowSettings settings = {});

}  // namespace plenwick

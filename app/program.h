// The program: the main window with the windows its commands open, run until
// it closes (the program then ends).
#pragma once

#include "app/main_window.h"

namespace plenwick {

[[noreturn]] void run_program(Schedule::MainWindowSettings settings = {});

}  // namespace plenwick

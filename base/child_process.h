// Starting another program without a shell, and waiting for it: the password
// command of the support form and the desktop's opener of the help.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace plenwick {

// Starts arguments[0], searched in PATH, with the other arguments as they
// stand. Its standard input reads /dev/null; its standard output and error
// go to `output` and `errors`, or stay this process's where they are -1.
// Returns 0 with `pid` set, or the error number of the failure.
int start_program(const std::vector<std::string>& arguments, pid_t& pid, int output = -1,
                  int errors = -1);

// Waits until the program ends, through interruptions: its wait status, or
// -1 when it cannot be waited for.
int wait_for_program(pid_t pid);

}  // namespace plenwick

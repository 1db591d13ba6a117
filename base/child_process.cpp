/*
 * Starts a program with posix_spawnp and hands back its pid, which wait_for_program then takes to
 * collect the raw wait status.
 */
#include "base/child_process.h"

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plenwick {

int start_program(const std::vector<std::string>& arguments, pid_t& pid, int output, int errors) {
  if (arguments.empty()) return EINVAL;
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  // The error comes back as the return value, not in errno, so rc is kept across the cleanup.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

int wait_for_program(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // An interrupted wait has not collected the child, so it starts again.
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace plenwick

#include "app/help_command.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

#include "mail/support/child_process.h"
#include "mail/support/fennory_dialog.h"
#include "ui/dialog.h"

namespace plenwick {

std::string help_file_path(std::string_view executable_path) {
  const auto slash = executable_path.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : executable_path.substr(0, slash + 1);
  return std::string(folder) + help_file_name;
}

std::string running_executable_path() {
  std::vector<char> buffer(PATH_MAX);
  while (true) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

void open_with_desktop(const std::string& path) {
  pid_t pid = 0;
  if (const int rc = start_program({"xdg-open", path}, pid); rc != 0) {
    std::fprintf(stderr, "plenwick: help: cannot start xdg-open: %s\n", std::strerror(rc));
    return;
  }
  // Reaped in the background, so the command goes on at once and leaves no
  // zombie behind.
  std::thread([pid] { wait_for_program(pid); }).detach();
}

void HelpCommandServices::run_support_form_modally() {
  CFennoryDlg form;
  form.run_modal();
}

void run_help_command(ui::Dialog& main_window, const HelpCommandServices& services) {
  services.open_file(help_file_path(services.executable_path()));
  services.run_support_form();
  main_window.focus();
}

}  // namespace plenwick

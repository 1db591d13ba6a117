/*
 * Opens the help through xdg-open on a background thread while the support form runs modally on
 * the calling thread. The help file is tried first, the HTML pages next, and a message box is the
 * last resort. The default services share one ThreadGroup: its stop token ends the wait for
 * xdg-open, and stop_help_openers joins it at the end of the program.
 */
#include "app/help_command.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/thread_group.h"
#include "base/child_process.h"
#include "mail/support/support_form.h"
#include "base/text_codec.h"
#include "ui/dialog.h"
#include "ui/message_box.h"

// The installed data folder seen from the installed program's folder.
#ifndef PLENWICK_DATA_FROM_PROGRAM
#define PLENWICK_DATA_FROM_PROGRAM "../share/plenwick"
#endif

namespace plenwick {
namespace {

// Lives as long as the process: the end of the program stops its threads.
ThreadGroup& help_openers() {
  // Allocated and not deleted, so no static destructor runs on the group while one of its threads
  // may still be using it.
  static auto* openers = new ThreadGroup;
  return *openers;
}

std::string program_folder(std::string_view executable_path) {
  const auto slash = executable_path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(executable_path.substr(0, slash + 1));
}

bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// `relative` beside the program if it is there, else in the installed data
// folder if it is there, else beside the program.
std::string find_beside_or_installed(std::string_view executable_path, const std::string& relative) {
  const std::string folder = program_folder(executable_path);
  const std::string beside = folder + relative;
  if (exists(beside)) return beside;
  // With the default macro, "/usr/bin/plenwick" and "help/index.html" give
  // "/usr/bin/../share/plenwick/help/index.html", which normalises to
  // "/usr/share/plenwick/help/index.html".
  const std::string installed =
      (std::filesystem::path(folder) / PLENWICK_DATA_FROM_PROGRAM / relative).lexically_normal().string();
  // Without a folder the installed path would be relative to the current directory, so a hit there
  // would say nothing about the program's own place.
  if (!folder.empty() && exists(installed)) return installed;
  return beside;
}

}  // namespace

std::string help_file_path(std::string_view executable_path) {
  return program_folder(executable_path) + help_file_name;
}

std::string find_help_file(std::string_view executable_path) {
  return find_beside_or_installed(executable_path, help_file_name);
}

std::string find_help_pages(std::string_view executable_path) {
  return find_beside_or_installed(executable_path, help_pages_index);
}

std::string running_executable_path() {
  std::vector<char> buffer(PATH_MAX);
  while (true) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink adds no terminator and cuts a long path silently. A result that fills the buffer
    // may have been cut, so it is read again into one twice the size.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

bool open_with_desktop(const std::string& path, const std::stop_token& stop) {
  pid_t pid = 0;
  if (const int rc = start_program({"xdg-open", path}, pid); rc != 0) {
    std::fprintf(stderr, "plenwick: help: cannot start xdg-open: %s\n", std::strerror(rc));
    return false;
  }
  int status = -1;
  // Polls every 20 ms instead of blocking in waitpid, so that a stop request is noticed while
  // xdg-open is still running. An interrupted call is simply tried again; another error leaves
  // status at -1, which counts as not opened.
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) {
      status = -1;
      break;
    }
    if (!sleep_unless_stopped(stop, std::chrono::milliseconds(20))) return false;
  }
  const bool opened = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!opened) std::fprintf(stderr, "plenwick: help: xdg-open could not open %s\n", path.c_str());
  return opened;
}

std::wstring help_failure_text(const std::string& pages_path) {
  return L"The help could not be opened: this desktop has no program for Plenwick.chm, and its "
         L"browser could not open the help pages (" +
         WidenText(pages_path) + L").";
}

void HelpCommandServices::show_message(const std::wstring& text) { ui::message_box(nullptr, text); }

bool stop_help_openers(std::chrono::milliseconds limit) { return help_openers().join_all(limit); }

bool HelpCommandServices::open_for_help(const std::string& path) {
  return open_with_desktop(path, help_openers().stop_token());
}

void HelpCommandServices::run_beside(std::function<void()> work) { help_openers().spawn(std::move(work)); }

void HelpCommandServices::run_support_form_modally() {
  CFennoryDlg form;
  form.run_modal();
}

void open_help(const HelpCommandServices& services) {
  const std::string program = services.executable_path();
  if (services.open_file(find_help_file(program))) return;
  const std::string pages = find_help_pages(program);
  if (services.open_file(pages)) return;
  services.tell_user(help_failure_text(pages));
}

void open_help_then_form(const HelpCommandServices& services) {
  // The services are captured by value: the caller's object may be a default argument that is gone
  // when run_help_command returns, while the opener can still be waiting for the desktop.
  services.in_background([services] { open_help(services); });
  services.run_support_form();
}

void run_help_command(ui::Dialog& main_window, const HelpCommandServices& services) {
  open_help_then_form(services);
  main_window.focus();
}

}  // namespace plenwick

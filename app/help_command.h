// "Help ?" (button 1045 of the main window): opens the help with the
// desktop's open verb, without waiting for it, then runs the support e-mail
// form modally and gives the focus back to the main window.
//
// The help is the compiled help file Plenwick.chm. A desktop without a
// program for it gets the same help as HTML pages, opened with its browser;
// when that fails too, a message box says so. The support form follows in
// every case.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace plenwick {

namespace ui {
class Dialog;
}

inline constexpr const char* help_file_name = "Plenwick.chm";
// The HTML pages' first page, in the folder "help" beside the help file.
inline constexpr const char* help_pages_index = "help/index.html";

// The folder of `executable_path` (cut after its last "/", which is kept)
// followed by "Plenwick.chm"; a path without "/" gives "Plenwick.chm" alone.
std::string help_file_path(std::string_view executable_path);

// Where the help lies for the program at `executable_path`: beside it (the
// build folder), else in the installed data folder found relative to it
// (<prefix>/bin/plenwick -> <prefix>/share/plenwick). When neither exists,
// the place beside the program.
std::string find_help_file(std::string_view executable_path);
std::string find_help_pages(std::string_view executable_path);

// Full path of the running program; empty when the system does not tell.
std::string running_executable_path();

// Asks the desktop to open `path` (xdg-open) and waits for its answer: true
// when xdg-open could start and reported success (exit status 0). A stop
// request ends the wait with false; xdg-open is left to finish on its own.
bool open_with_desktop(const std::string& path, const std::stop_token& stop = {});

// The threads that open the help beside the support form. The end of the
// program stops them (their waits for the desktop end) and waits for them,
// for at most `limit`: true when all have ended.
bool stop_help_openers(std::chrono::milliseconds limit);

// The text of the message box shown when no help could be opened.
std::wstring help_failure_text(const std::string& pages_path);

struct HelpCommandServices {
  std::function<std::string()> executable_path = running_executable_path;
  // Opens a file with the desktop; true when it could. It may take its time:
  // the command runs the openers through in_background.
  std::function<bool(const std::string& path)> open_file = open_for_help;
  // Tells the user that no help could be opened (a message box).
  std::function<void(const std::wstring& text)> tell_user = show_message;
  // Runs the opening of the help beside the form (a thread of the help's
  // openers, see stop_help_openers).
  std::function<void(std::function<void()>)> in_background = run_beside;
  // Builds the support form, runs it modally and destroys it.
  std::function<void()> run_support_form = run_support_form_modally;

  static void show_message(const std::wstring& text);
  static bool open_for_help(const std::string& path);
  static void run_beside(std::function<void()> work);
  static void run_support_form_modally();
};

// Opens the help file, else the HTML pages, else tells the user (waits for
// each opener; run_help_command calls it in the background).
void open_help(const HelpCommandServices& services);

// Starts open_help in the background, then runs the support form.
void open_help_then_form(const HelpCommandServices& services);

// The command itself; `main_window` gets the focus when the form has closed.
void run_help_command(ui::Dialog& main_window, const HelpCommandServices& services = {});

}  // namespace plenwick

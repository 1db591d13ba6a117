// "Help ?" (button 1045 of the main window): opens the help file that lies
// beside the program with the desktop's open verb, without waiting for it,
// then runs the support e-mail form modally and gives the focus back to the
// main window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace plenwick {

namespace ui {
class Dialog;
}

inline constexpr const char* help_file_name = "Plenwick.chm";

// The folder of `executable_path` (cut after its last "/", which is kept)
// followed by "Plenwick.chm"; a path without "/" gives "Plenwick.chm" alone.
std::string help_file_path(std::string_view executable_path);

// Full path of the running program; empty when the system does not tell.
std::string running_executable_path();

// Asks the desktop to open `path` (xdg-open) and returns at once; whether
// that works is left to the desktop.
void open_with_desktop(const std::string& path);

struct HelpCommandServices {
  std::function<std::string()> executable_path = running_executable_path;
  std::function<void(const std::string& path)> open_file = open_with_desktop;
  // Builds the support form, runs it modally and destroys it.
  std::function<void()> run_support_form = run_support_form_modally;

  static void run_support_form_modally();
};

// The command itself; `main_window` gets the focus when the form has closed.
void run_help_command(ui::Dialog& main_window, const HelpCommandServices& services = {});

}  // namespace plenwick

// The application: runs the main window and ends the program when it closes.
#pragma once

#include <memory>

#include "app/main_window.h"

class CTolbrinApp {
 public:
  explicit CTolbrinApp(Schedule::MainWindowSettings settings = {});

  // The main window, for wiring its commands before run().
  Schedule::Phan_len_lich_dialog& main_window() { return *main_window_; }

  // Runs the main window modally. When it closes ("Hide", Escape, the close
  // box) the program ends at once, worker threads included; nothing is saved.
  [[noreturn]] void run();

 private:
  std::unique_ptr<Schedule::Phan_len_lich_dialog> main_window_;
};

// The application: runs the main window and ends the program when it closes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/main_window.h"

class CTolbrinApp {
 public:
  // How long the end of the program waits for its worker threads to stop.
  static constexpr std::chrono::milliseconds workers_stop_limit{5000};

  // Stops threads of the program's other parts and waits for them, for at
  // most the given time: true when all have ended.
  using WorkerStop = std::function<bool(std::chrono::milliseconds limit)>;

  explicit CTolbrinApp(Schedule::MainWindowSettings settings = {});

  // The main window, for wiring its commands before run().
  Schedule::Phan_len_lich_dialog& main_window() { return *main_window_; }

  // Runs the main window modally. When it closes ("Hide", Escape, the close
  // box) the program ends: every worker thread is stopped (the main window's
  // and those `other_workers` stops) and waited for, then the process ends;
  // nothing is saved.
  [[noreturn]] void run(const WorkerStop& other_workers = {});

 private:
  std::unique_ptr<Schedule::Phan_len_lich_dialog> main_window_;
};

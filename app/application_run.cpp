#include "app/application_run.h"

#include <cstdio>

#include "ui/application.h"

CTolbrinApp::CTolbrinApp(Schedule::MainWindowSettings settings)
    : main_window_(std::make_unique<Schedule::Phan_len_lich_dialog>(std::move(settings))) {}

void CTolbrinApp::run(const WorkerStop& other_workers) {
  main_window_->run_modal();
  // Workers that wait for the GUI thread (a message box, an announcement)
  // are released first; then each stops at its next poll. A worker stuck
  // beyond the limit (say, writing to an output nobody reads) does not keep
  // the program from ending.
  plenwick::ui::begin_closing();
  bool stopped = main_window_->stop_workers(workers_stop_limit);
  if (other_workers) stopped = other_workers(workers_stop_limit) && stopped;
  if (!stopped)
    std::fprintf(stderr, "plenwick: a worker thread did not stop within %lld seconds; the program ends without it\n",
                 static_cast<long long>(workers_stop_limit.count() / 1000));
  plenwick::ui::end_program(0);
}

/*
 * Builds the main window up front, blocks in run() until it closes, then ends the program.
 */
#include "app/tolbrin_app.h"

#include "ui/application.h"

CTolbrinApp::CTolbrinApp(Schedule::MainWindowSettings settings)
    : main_window_(std::make_unique<Schedule::Phan_len_lich_dialog>(std::move(settings))) {}

void CTolbrinApp::run() {
  main_window_->run_modal();
  plenwick::ui::end_program(0);
}

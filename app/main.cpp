// Plenwick: the main window and the windows its commands open.
#include "app/help_command.h"
#include "app/tolbrin_app.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  return plenwick::ui::run_application(argc, argv, [] {
    CTolbrinApp app;
    Schedule::Phan_len_lich_dialog& main_window = app.main_window();
    // The commands' windows:
    //   main_window.set_view_command(...);    "View ..."   task list viewer
    //   main_window.set_create_command(...);  "Create ..." schedule editor
    main_window.set_help_command(
        [](Schedule::Phan_len_lich_dialog& owner) { plenwick::run_help_command(owner); });
    app.run();
    return 0;
  });
}

// Plenwick: the main window and the windows its commands open.
#include "app/program.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  return plenwick::ui::run_application(argc, argv, [] {
    plenwick::run_program();
    return 0;
  });
}

// The program with short announcement periods, for the end-to-end runs that
// work in the windows while announcements come and go. It takes the
// program's arguments.
#include <chrono>

#include "app/program.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  plenwick::Periods periods;
  periods.announcement_cycle = 300ms;
  periods.box_fill_delay = 100ms;
  periods.box_show_time = 1500ms;
  return plenwick::program_main(argc, argv, periods);
}

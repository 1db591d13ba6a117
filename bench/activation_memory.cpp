// activation-memory FILE CLICKS: activates FILE CLICKS times in quick
// succession (as rapid "Activate" clicks do), waits until the last
// activation has evaluated every task, and prints the process's peak
// resident size. Comparing 1 click with 8 shows what retired engines keep.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "app/activation.h"
#include "app/engine_thread.h"

namespace {

using namespace plenwick;

// A main window without widgets: the chosen path, nothing else.
class Headless : public MainWindowAccess {
 public:
  explicit Headless(std::string path) : path_(std::move(path)) {}
  std::string schedule_path() override { return path_; }
  bool category_flag(Category) override { return false; }
  void enable_create(bool) override {}
  void set_progress_range(int) override {}
  void set_progress_position(int) override {}
  void show_progress_bar(bool) override {}
  void set_time_left_text(const std::wstring&) override {}
  void show_time_left(bool) override {}
  void message_box(const std::wstring&) override {}
  void tell_without_window(const std::wstring&) override {}
  std::unique_ptr<AnnouncementWindow> create_announcement(Category) override { return nullptr; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: activation-memory FILE CLICKS\n");
    return 2;
  }
  const std::string file = argv[1];
  const int clicks = std::stoi(argv[2]);
  std::cout.setstate(std::ios::failbit);  // the engine's trace goes nowhere
  Headless window(file);
  Periods periods;
  ActivationRuns runs(window, periods, engine_thread_routine(periods));
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < clicks; ++i) {
    runs.activate();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a quick hand
  }
  for (;;) {
    const auto held = runs.held_schedule();
    if (held && held->evaluated.load() && held->tasks_done.load() == held->tasks.count.load() &&
        runs.thread_count() <= 3)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "clicks %d  peak resident %.1f MiB  %.2f s\n", clicks, usage.ru_maxrss / 1024.0, seconds);
  runs.shutdown();
  return 0;
}

// The activation and its worker threads against a recording main window and
// a scripted engine, with every period shortened.
#include "app/activation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/engine_thread.h"
#include "model/schedule_file.h"
#include "base/text_codec.h"
#include "fake_window.h"

namespace plenwick {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeWindow;

Periods quick_periods() {
  Periods p;
  p.activation_step = 5ms;
  p.progress_cycle = 2ms;
  p.announcement_cycle = 30ms;
  p.box_fill_delay = 5ms;
  p.box_show_time = 20ms;
  p.reclassify = 10ms;
  return p;
}

// An engine whose tasks finish when the test lets them: task i is done once
// `released` exceeds i, timed at `seconds` and classified as `statuses[i]`.
struct ScriptedEngine {
  std::atomic<int> released{1 << 30};
  std::atomic<double> seconds{0.0};
  std::vector<double> statuses;
  std::atomic<int> runs{0};
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};

  EngineRun run() {
    return [this](ScheduleMap& schedule, std::stop_token stop) {
      ++runs;
      const int now = ++running;
      for (int most = most_running.load(); now > most && !most_running.compare_exchange_weak(most, now);) {
      }
      schedule.evaluated.store(true);
      const int n = schedule.tasks.count.load();
      for (int i = 0; i < n && !stop.stop_requested(); ++i) {
        while (released.load() <= i && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
        if (stop.stop_requested()) break;
        schedule.tasks_done.store(i + 1);
        schedule.task_seconds.store(seconds.load());
        auto guard = schedule.lock();
        BasicElement* task = schedule.tasks.at(i);
        if (task) task->status.store(i < static_cast<int>(statuses.size()) ? statuses[i] : 5.0);
      }
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      --running;
    };
  }
};

class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("plenwick-activation-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    runs_.reset();
    std::filesystem::remove_all(folder_);
  }

  // Writes a schedule of the given task names, each linked to the next.
  std::string schedule_file(const std::string& name, const std::vector<std::string>& tasks) {
    const auto path = folder_ / name;
    std::ofstream out(path, std::ios::binary);
    out << "2024\nmap configuration\nBasic Element:\n";
    for (const auto& t : tasks) out << t << "(0,0)\n";
    out << "Basic Relation:\n";
    for (size_t i = 1; i < tasks.size(); ++i)
      out << "(" << tasks[i - 1] << "," << tasks[i] << ")={10}" << (i + 1 < tasks.size() ? "\n" : "");
    return path.string();
  }

  ActivationRuns& start(Periods periods = quick_periods()) {
    window_.periods = periods;
    runs_ = std::make_unique<ActivationRuns>(window_, periods, engine_.run());
    return *runs_;
  }

  // What the Activate command does.
  void click_activate(const std::string& path) {
    window_.locked([&] { window_.path = path; });
    window_.enable_create(false);
    runs_->activate();
  }

  bool create_enabled() { return window_.locked([&] { return window_.create_enabled; }); }
  size_t messages() { return window_.locked([&] { return window_.messages.size(); }); }
  size_t shown() { return window_.locked([&] { return window_.shown.size(); }); }

  std::filesystem::path folder_;
  FakeWindow window_;
  ScriptedEngine engine_;
  std::unique_ptr<ActivationRuns> runs_;
};

TEST_F(ActivationTest, EmptyPathDoesNothingAndLeavesCreateDisabled) {
  start();
  click_activate("");
  ASSERT_TRUE(eventually([&] { return runs_->thread_count() == 0; }));
  EXPECT_EQ(runs_->held_schedule(), nullptr);
  EXPECT_FALSE(create_enabled());
  EXPECT_EQ(messages(), 0u);
  EXPECT_EQ(engine_.runs.load(), 0);
}

TEST_F(ActivationTest, FilesThatAreNotSchedulesAreSaidAsFailuresAndHoldAnEmptySchedule) {
  // Each loads as a schedule without tasks: the wait ends once the engine has
  // started, and in place of "Finished" the user is told which file and what
  // is wrong with it. The empty schedule is held, so "Create ..." can build one.
  std::filesystem::create_directories(folder_ / "folder.schl");
  const std::string too_long = std::string(4096, 'n') + ".schl";
  struct Case {
    const char* name;
    const char* text;  // nullptr: no such file, or the folder
    std::wstring problem;
  } const cases[] = {
      {"missing.schl", nullptr,
       L"the file does not exist. An empty schedule is held: \"Create ...\" can build a new schedule and save it "
       L"under this name."},
      {"folder.schl", nullptr, L"it is a folder, not a file. An empty schedule is held."},
      {"nothing.schl", "", L"the file is empty. An empty schedule is held."},
      {"second-line.schl", "2026\nmap configurations\nBasic Element:\nwash(0,0)\nBasic Relation:\n",
       L"it is not a schedule file: \"map configuration\" does not follow the beginning year. An empty schedule "
       L"is held."},
      {"third-line.schl", "2026\nmap configuration\nBasic Elements:\nwash(0,0)\nBasic Relation:\n",
       L"it is not a schedule file: \"Basic Element:\" does not follow \"map configuration\". An empty schedule "
       L"is held."},
      {"no-tasks.schl", "2026\nmap configuration\nBasic Element:\nBasic Relation:\n", L""},
      {too_long.c_str(), nullptr, L"the path is longer than the 4096 bytes the system takes. An empty schedule is held."},
  };
  start();
  size_t said = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.text) std::ofstream(folder_ / c.name, std::ios::binary) << c.text;
    const std::wstring path = (folder_ / c.name).wstring();
    click_activate((folder_ / c.name).string());
    ASSERT_TRUE(eventually([&] { return create_enabled(); }));
    EXPECT_EQ(messages(), ++said);
    const std::wstring expected =
        c.problem.empty() ? L"Finished" : L"The schedule file " + path + L" cannot be activated: " + c.problem;
    EXPECT_EQ(window_.locked([&] { return window_.messages.back(); }), expected);
    ASSERT_NE(runs_->held_schedule(), nullptr);
    EXPECT_EQ(runs_->held_schedule()->tasks.count.load(), 0);
    EXPECT_FALSE(window_.locked([&] { return window_.bar_shown; }));
  }
}

// The path reaches the reader as the file system's bytes: a name that is not
// UTF-8 opens that very file, and ".." after a link goes where the kernel
// goes (into the link's target), not back to the folder the path names.
TEST_F(ActivationTest, OddPathsOpenTheFileTheKernelFinds) {
  std::filesystem::create_directories(folder_ / "real" / "sub");
  std::filesystem::create_directory_symlink(folder_ / "real" / "sub", folder_ / "link");
  schedule_file("real/x.schl", {"a", "b"});
  schedule_file("x.schl", {"wrong"});
  schedule_file("caf\xe9.schl", {"a", "b", "c"});
  schedule_file("caf\xc3\xa9.schl", {"wrong"});
  struct Case {
    std::string path;
    int tasks;
  } const cases[] = {
      {(folder_ / "link/../x.schl").string(), 2},
      {(folder_ / "caf\xe9.schl").string(), 3},
      {(folder_ / "real/./sub/../x.schl").string(), 2},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t said = messages();
    click_activate(c.path);
    ASSERT_TRUE(eventually([&] { return messages() > said && create_enabled(); }));
    ASSERT_NE(runs_->held_schedule(), nullptr);
    EXPECT_EQ(runs_->held_schedule()->tasks.count.load(), c.tasks);
    EXPECT_EQ(runs_->held_schedule()->load_path, c.path);
  }
}

// A file still being read is given up when a later click comes or the
// program ends: the reading is asked to stop and the next file is read at
// once, instead of after it.
TEST_F(ActivationTest, ALaterClickOrTheEndStopsAReadingInProgress) {
  const std::string slow = schedule_file("slow.schl", {"a", "b"});
  const std::string next = schedule_file("next.schl", {"x"});
  std::atomic<int> slow_reads{0};
  std::atomic<int> slow_stopped{0};
  // Reading `slow` lasts until it is asked to stop.
  const ScheduleLoader loader = [&](const std::string& path, std::string* problem, std::stop_token stop) {
    if (path != slow) return load_schedule(path, problem, stop);
    ++slow_reads;
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock<std::mutex> lock(mutex);
    woken.wait(lock, stop, [] { return false; });
    ++slow_stopped;
    return std::unique_ptr<ScheduleMap>();
  };
  const struct {
    const char* what;
    bool then_next;  // a later click; otherwise the program ends
  } cases[] = {{"a later click", true}, {"the program's end", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    slow_reads = slow_stopped = 0;
    runs_ = std::make_unique<ActivationRuns>(window_, quick_periods(), engine_.run(), loader);
    click_activate(slow);
    ASSERT_TRUE(eventually([&] { return slow_reads.load() == 1; }));
    if (c.then_next) {
      click_activate(next);
      ASSERT_TRUE(eventually([&] {
        const auto held = runs_->held_schedule();
        return held && held->load_path == next;
      }));
      EXPECT_EQ(slow_stopped.load(), 1);
      EXPECT_EQ(runs_->held_schedule()->tasks.count.load(), 1);
    } else {
      EXPECT_TRUE(runs_->shutdown());
      EXPECT_EQ(slow_stopped.load(), 1);
      EXPECT_EQ(runs_->held_schedule(), nullptr);
    }
    runs_.reset();
  }
}

// A schedule whose matrix would not fit in memory is refused before any
// evaluation starts, with the task count and the memory it would need; the
// program goes on with an empty schedule.
TEST_F(ActivationTest, AScheduleTooLargeForMemoryIsRefusedWithoutEvaluating) {
  std::vector<std::string> names;
  for (int i = 0; i < 400000; ++i) names.push_back("t" + std::to_string(i));  // 596 GB of matrix
  start();
  const std::string file = schedule_file("huge.schl", names);
  const std::wstring path = WidenText(file);
  click_activate(file);
  ASSERT_TRUE(eventually([&] { return create_enabled(); }, 60s));
  ASSERT_EQ(messages(), 1u);
  const std::wstring said = window_.locked([&] { return window_.messages.back(); });
  const std::wstring start_of = L"The schedule file " + path + L" cannot be activated: its 400000 tasks need about 596.";
  EXPECT_EQ(said.substr(0, start_of.size()), start_of);
  EXPECT_NE(said.find(L"this program can have. An empty schedule is held."), std::wstring::npos) << said;
  EXPECT_EQ(engine_.runs.load(), 0);
  ASSERT_NE(runs_->held_schedule(), nullptr);
  EXPECT_EQ(runs_->held_schedule()->tasks.count.load(), 0);
}

TEST_F(ActivationTest, QuickEvaluationSaysFinishedAndStartsAnnouncements) {
  engine_.statuses = {0.0, 0.0};
  window_.flags[0] = true;
  start();
  click_activate(schedule_file("two.schl", {"wash", "dry"}));
  ASSERT_TRUE(eventually([&] { return create_enabled(); }));
  EXPECT_EQ(messages(), 1u);
  ASSERT_TRUE(eventually([&] { return shown() >= 1; }));
  EXPECT_EQ(window_.locked([&] { return window_.shown[0].announcement_text; }), L" Now :\nwash\n\rdry\n\r");
}

// An activation nobody asked for in the window tells its outcome without a
// message box; so does one whose file is not a schedule.
TEST_F(ActivationTest, UnattendedActivationTellsWithoutAWindow) {
  engine_.statuses = {0.0, 0.0};
  window_.flags[0] = true;
  start();
  window_.locked([&] { window_.path = schedule_file("two.schl", {"wash", "dry"}); });
  runs_->activate(ActivationOrigin::unattended);
  ASSERT_TRUE(eventually([&] { return create_enabled() && shown() >= 1; }));
  ASSERT_TRUE(eventually([&] { return window_.locked([&] { return window_.told.size(); }) == 1; }));
  EXPECT_EQ(window_.locked([&] { return window_.told[0]; }), L"Finished");
  EXPECT_EQ(messages(), 0u);

  const std::string missing = (folder_ / "missing.schl").string();
  window_.locked([&] { window_.path = missing; });
  runs_->activate(ActivationOrigin::unattended);
  ASSERT_TRUE(eventually([&] { return window_.locked([&] { return window_.told.size(); }) == 2; }));
  EXPECT_EQ(window_.locked([&] { return window_.told[1]; }).rfind(L"The schedule file " + WidenText(missing), 0), 0u);
  EXPECT_EQ(messages(), 0u);
}

TEST_F(ActivationTest, SlowEvaluationRunsTheProgressDisplayUntilDone) {
  // Five tasks of two seconds each: after the first, 8 seconds are left.
  engine_.seconds = 2.0;
  engine_.released = 1;
  start();
  click_activate(schedule_file("five.schl", {"a", "b", "c", "d", "e"}));
  ASSERT_TRUE(eventually([&] { return window_.locked([&] { return !window_.texts.empty(); }); }));
  window_.locked([&] {
    EXPECT_EQ(window_.texts.front(), L"8 seconds");
    EXPECT_EQ(window_.range, 5);
    EXPECT_TRUE(window_.bar_shown);
    EXPECT_TRUE(window_.time_left_shown);
    EXPECT_FALSE(window_.create_enabled);
  });
  EXPECT_EQ(messages(), 0u);

  engine_.released = 4;  // one task left: 2 seconds, still shown
  ASSERT_TRUE(eventually([&] { return window_.locked([&] { return window_.time_left == L"2 seconds"; }); }));
  EXPECT_FALSE(create_enabled());
  engine_.released = 5;
  ASSERT_TRUE(eventually([&] { return create_enabled(); }));
  window_.locked([&] {
    EXPECT_EQ(window_.bar_position, 5);
    EXPECT_FALSE(window_.bar_shown);
    EXPECT_FALSE(window_.time_left_shown);
  });
  ASSERT_TRUE(eventually([&] { return window_.locked([&] { return window_.time_left == L"0 second"; }); }));
  // Then the display thread has ended: nothing is drawn any more.
  const size_t drawn = window_.locked([&] { return window_.texts.size(); });
  std::this_thread::sleep_for(50ms);  // 25 of the test's progress cycles
  EXPECT_EQ(window_.locked([&] { return window_.texts.size(); }), drawn);
}

TEST_F(ActivationTest, AnnouncesCheckedCategoriesInOrderAndClosesThemByThemselves) {
  engine_.statuses = {status_going_on, status_may_going_on, status_past, 0.0, status_unknown, 12.0};
  for (auto& f : window_.flags) f = true;
  Periods periods = quick_periods();
  periods.box_fill_delay = 50ms;  // the window is open by then
  periods.box_show_time = 50ms;
  start(periods);
  click_activate(schedule_file("kinds.schl", {"going", "maybe", "past", "now", "unclear", "later"}));
  ASSERT_TRUE(eventually([&] { return shown() >= 4; }));
  ASSERT_TRUE(eventually([&] { return window_.locked([&] { return window_.shown[3].closed; }); }));
  window_.locked([&] {
    const std::wstring expected[] = {L" Now :\nnow\n\r", L" In the past :\npast\n\r",
                                     L" May going on :\nmaybe\n\r", L" Going on now :\n\rgoing\n\r"};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(window_.shown[i].announcement_text, expected[i]);
      EXPECT_EQ(window_.shown[i].box_text, expected[i]);  // the window filled its box
    }
    EXPECT_EQ(window_.most_open_at_once, 1);
  });
  // The next cycles reuse the four windows.
  ASSERT_TRUE(eventually([&] { return shown() >= 8; }));
  EXPECT_EQ(window_.locked([&] { return window_.announcements_created; }), 4);
}

TEST_F(ActivationTest, UncheckedCategoriesOpenNothing) {
  engine_.statuses = {0.0, status_past};
  window_.flags[index_of(Category::going_on)] = true;
  start();
  click_activate(schedule_file("quiet.schl", {"now", "past"}));
  ASSERT_TRUE(eventually([&] { return create_enabled(); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(shown(), 0u);
  window_.flags[index_of(Category::past)] = true;  // takes effect from the next scan on
  ASSERT_TRUE(eventually([&] { return shown() >= 1; }));
  EXPECT_EQ(window_.locked([&] { return window_.shown[0].announcement_text; }), L" In the past :\npast\n\r");
}

TEST_F(ActivationTest, NewActivationRetiresThePreviousThreads) {
  engine_.statuses = {0.0, 0.0, 0.0};
  window_.flags[0] = true;
  start();
  const std::string first = schedule_file("first.schl", {"a", "b", "c"});
  const std::string second = schedule_file("second.schl", {"x", "y", "z"});
  for (int i = 0; i < 4; ++i) {
    click_activate(i % 2 ? second : first);
    ASSERT_TRUE(eventually([&] { return create_enabled(); }));
  }
  ASSERT_TRUE(eventually([&] { return engine_.running.load() == 1; }));
  const size_t before = shown();
  ASSERT_TRUE(eventually([&] { return shown() >= before + 3; }));
  window_.locked([&] {
    EXPECT_EQ(window_.most_open_at_once, 1);  // never two announcement threads at once
    EXPECT_EQ(window_.shown.back().announcement_text, L" Now :\nx\n\ry\n\rz\n\r");
  });
  EXPECT_EQ(runs_->held_schedule()->tasks.first->name(), "x");
  // Activation, engine and announcement thread of the last activation.
  EXPECT_TRUE(eventually([&] { return runs_->thread_count() <= 3; }));
}

// Rapid clicks: the last file is the one held, and never do two engines run
// at once (each holds a matrix).
TEST_F(ActivationTest, RapidClicksRunOneEngineAtATime) {
  engine_.released = 0;  // the engines work until retired
  engine_.seconds = 2.0;
  start();
  std::vector<std::string> files;
  for (int i = 0; i < 8; ++i) files.push_back(schedule_file("rapid" + std::to_string(i) + ".schl", {"a", "b"}));
  for (const std::string& file : files) click_activate(file);
  ASSERT_TRUE(eventually([&] { return runs_->held_schedule() && engine_.running.load() == 1; }));
  ASSERT_TRUE(eventually([&] { return runs_->held_schedule()->load_path.find("rapid7") != std::string::npos; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(engine_.most_running.load(), 1);
  EXPECT_LE(engine_.runs.load(), 8);
}

TEST_F(ActivationTest, RetiredProgressDisplayGivesWayToTheNewSchedule) {
  engine_.seconds = 3.0;
  engine_.released = 1;
  start();
  click_activate(schedule_file("slow.schl", {"a", "b", "c", "d"}));
  ASSERT_TRUE(eventually([&] { return window_.locked([&] { return window_.bar_shown; }); }));
  engine_.seconds = 0.0;
  engine_.released = 1 << 30;  // the new schedule evaluates at once
  click_activate(schedule_file("fast.schl", {"x"}));
  ASSERT_TRUE(eventually([&] { return messages() == 1; }));
  ASSERT_TRUE(eventually([&] { return create_enabled(); }));
  std::this_thread::sleep_for(30ms);
  window_.locked([&] {
    EXPECT_FALSE(window_.bar_shown);
    EXPECT_FALSE(window_.time_left_shown);
  });
}

TEST_F(ActivationTest, ShutdownEndsEveryThreadWhileAnnouncementsAreOpen) {
  Periods periods = quick_periods();
  periods.box_show_time = 60s;  // the window would stay a minute
  engine_.statuses = {0.0};
  window_.flags[0] = true;
  start(periods);
  click_activate(schedule_file("one.schl", {"only"}));
  ASSERT_TRUE(eventually([&] { return shown() == 1; }));
  const auto begin = std::chrono::steady_clock::now();
  runs_->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  EXPECT_EQ(runs_->thread_count(), 0u);
  EXPECT_EQ(engine_.running.load(), 0);
  click_activate(schedule_file("late.schl", {"late"}));  // ignored after the end
  EXPECT_EQ(runs_->thread_count(), 0u);
}

}  // namespace
}  // namespace plenwick

namespace plenwick {
namespace {

// The whole road with the engine itself: a chain of chores evaluates at
// once, "Finished" comes, and the tasks that must begin now are announced.
TEST_F(ActivationTest, RealEngineEvaluatesAndAnnounces) {
  Periods periods = quick_periods();
  // The activation reads the estimate after its first step. A step of a real
  // second lets the whole (quick) evaluation finish first, so the estimate is
  // 0 and "Finished" is said; a shortened step could read it half-way and
  // hand over to the progress display instead.
  periods.activation_step = Periods{}.activation_step;
  window_.periods = periods;
  runs_ = std::make_unique<ActivationRuns>(window_, periods, engine_thread_routine(periods));
  window_.flags[index_of(Category::now)] = true;
  click_activate(schedule_file("chores.schl", {"wake", "breakfast", "walk"}));
  ASSERT_TRUE(eventually([&] { return create_enabled(); }));
  EXPECT_EQ(window_.locked([&] { return window_.messages; }), std::vector<std::wstring>{L"Finished"});
  const auto held = runs_->held_schedule();
  ASSERT_NE(held, nullptr);
  // "Finished" may come while the last passes still run: a pass that takes
  // under a second gives an estimate of 0.
  EXPECT_TRUE(eventually([&] { return held->tasks_done.load() == 3.0; }));
  EXPECT_TRUE(held->evaluated.load());
  runs_->shutdown();
  EXPECT_EQ(runs_->thread_count(), 0u);
}

}  // namespace
}  // namespace plenwick

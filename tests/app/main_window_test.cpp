// The main window with the real widgets: start state, the settings pages,
// activation through to "Finished", the progress display and the
// announcement windows. Periods are shortened; the test body drives the
// window as a user does while the GUI thread serves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cmath>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/announcement.h"
#include "app/main_window.h"
#include "engine/evaluation.h"
#include "model/schedule_file.h"
#include "base/text_codec.h"
#include "resources/configuration_page_table.h"
#include "resources/main_window_table.h"
#include "resources/option_page_table.h"
#include "resources/announcement_table.h"
#include "ui/message_box.h"
#include "tests/common/temp_dir.h"
#include "ui/testing.h"

namespace {

using namespace std::chrono_literals;
using plenwick::Category;
using plenwick::ui::Check;
namespace t = plenwick::ui::testing;
namespace main_ids = plenwick::resources::dialog129;
namespace page_ids = plenwick::resources::dialog105;
namespace option_ids = plenwick::resources::dialog130;

const std::filesystem::path examples = PLENWICK_EXAMPLES_DIR;

plenwick::Periods quick_periods() {
  plenwick::Periods p;
  p.activation_step = 20ms;
  p.progress_cycle = 20ms;
  p.announcement_cycle = 100ms;
  p.box_fill_delay = 50ms;
  p.box_show_time = 300ms;
  p.reclassify = 50ms;
  return p;
}

Schedule::MainWindowSettings quick_settings(plenwick::EngineRun engine = {}, plenwick::Periods periods = quick_periods()) {
  Schedule::MainWindowSettings settings;
  settings.periods = periods;
  settings.engine = std::move(engine);
  return settings;
}

// The main window, run modally on a worker thread of its own.
class MainWindowTest : public ::testing::Test {
 protected:
  void open(Schedule::MainWindowSettings settings = quick_settings()) {
    window_ = std::make_unique<Schedule::Phan_len_lich_dialog>(std::move(settings));
    window_->set_view_command([this](auto&, const auto&) { ++views_; });
    window_->set_create_command([this](auto&, const auto&) { ++creates_; });
    runner_ = std::thread([this] { result_ = window_->run_modal(); });
    ASSERT_TRUE(t::wait_until([&] { return window_->is_visible(); }));
    t::flush_gui();
  }

  void TearDown() override {
    if (runner_.joinable()) {
      if (window_->is_open()) window_->end_dialog(plenwick::ui::id_cancel);
      runner_.join();
    }
    window_.reset();
  }

  Schedule::Phan_len_lich__cau_hinh_dialog& configuration() { return *window_->tab_control().configuration(); }
  Schedule::Phan_len_lich__lua_chon_dialog& option() { return *window_->tab_control().option(); }

  void choose_file(const std::filesystem::path& path) {
    ASSERT_TRUE(t::select_tab(*window_, main_ids::tab_control, 0));
    ASSERT_TRUE(t::wait_until([&] { return configuration().is_visible(); }));
    t::answer_next_file_chooser(path.wstring());
    ASSERT_TRUE(t::click(configuration(), page_ids::schedule_button));
    ASSERT_TRUE(t::wait_until([&] { return configuration().schedule_path() == path.string(); }));
  }

  void check(Category category) {
    ASSERT_TRUE(t::select_tab(*window_, main_ids::tab_control, 1));
    ASSERT_TRUE(t::wait_until([&] { return option().is_visible(); }));
    ASSERT_TRUE(t::click(option(), Schedule::Phan_len_lich__lua_chon_dialog::check_box_of(category)));
    ASSERT_TRUE(t::wait_until([&] { return option().flag(category); }));
  }

  bool create_enabled() { return window_->control(main_ids::create_button).is_enabled(); }

  std::unique_ptr<Schedule::Phan_len_lich_dialog> window_;
  std::thread runner_;
  std::atomic<int> result_{-1};
  std::atomic<int> views_{0};
  std::atomic<int> creates_{0};
};

TEST_F(MainWindowTest, StartsWithConfigurationPageAndEverythingClear) {
  open();
  EXPECT_EQ(window_->caption(), L"Plenwick    version 1.0");
  auto tabs = window_->control(main_ids::tab_control);
  EXPECT_EQ(tabs.page_count(), 2);
  EXPECT_EQ(tabs.selected_page(), 0);
  EXPECT_TRUE(configuration().is_visible());
  EXPECT_FALSE(option().is_visible());
  EXPECT_EQ(configuration().control(page_ids::path_edit).text(), L"");
  for (Category c : plenwick::all_categories) {
    EXPECT_EQ(option().control(Schedule::Phan_len_lich__lua_chon_dialog::check_box_of(c)).check(), Check::unchecked);
    EXPECT_FALSE(option().flag(c));
  }
  EXPECT_FALSE(window_->control(main_ids::progress_bar).is_visible());
  EXPECT_FALSE(window_->control(main_ids::time_left).is_visible());
  EXPECT_TRUE(create_enabled());

  // Without a held schedule "View ..." and "Create ..." do nothing.
  EXPECT_TRUE(t::click(*window_, main_ids::view_button));
  EXPECT_TRUE(t::click(*window_, main_ids::create_button));
  t::flush_gui();
  EXPECT_EQ(views_.load(), 0);
  EXPECT_EQ(creates_.load(), 0);
  EXPECT_EQ(window_->held_schedule(), nullptr);

  // "Hide" ends the main window with the cancel result.
  EXPECT_TRUE(t::click(*window_, main_ids::hide_button));
  runner_.join();
  EXPECT_EQ(result_.load(), plenwick::ui::id_cancel);
}

TEST_F(MainWindowTest, EscapeAndCloseBoxHideToo) {
  open();
  EXPECT_TRUE(t::press_escape(*window_));
  runner_.join();
  EXPECT_EQ(result_.load(), plenwick::ui::id_cancel);
  open();
  EXPECT_TRUE(t::click_close_box(*window_));
  runner_.join();
  EXPECT_EQ(result_.load(), plenwick::ui::id_cancel);
}

TEST_F(MainWindowTest, ScheduleButtonStoresTheChosenPathAndCancelEmptiesIt) {
  open();
  const auto path = examples / "chores.schl";
  choose_file(path);
  EXPECT_EQ(configuration().control(page_ids::path_edit).text(), path.wstring());

  // Only "Schedule..." sets the path: the box takes no typing.
  EXPECT_FALSE(t::type_text(configuration(), page_ids::path_edit, L"/somewhere/else.schl"));
  t::flush_gui();
  EXPECT_EQ(configuration().schedule_path(), path.string());
  EXPECT_EQ(configuration().control(page_ids::path_edit).text(), path.wstring());

  t::cancel_next_file_chooser();
  ASSERT_TRUE(t::click(configuration(), page_ids::schedule_button));
  ASSERT_TRUE(t::wait_until([&] { return configuration().schedule_path().empty(); }));
  EXPECT_EQ(configuration().control(page_ids::path_edit).text(), L"");
  EXPECT_EQ(t::file_choosers_opened(), 2);
}

// plenwick FILE: the path box (1002) shows the file and the path is stored,
// as after "Schedule...", but nothing is activated.
TEST_F(MainWindowTest, AFileGivenAtStartIsChosenNotActivated) {
  const auto path = examples / "garden-shed.schl";
  Schedule::MainWindowSettings settings = quick_settings();
  settings.schedule_path = path.string();
  const int choosers = t::file_choosers_opened();
  open(std::move(settings));
  EXPECT_TRUE(configuration().is_visible());
  EXPECT_EQ(configuration().control(page_ids::path_edit).text(), path.wstring());
  EXPECT_EQ(configuration().schedule_path(), path.string());
  EXPECT_EQ(window_->held_schedule(), nullptr);
  EXPECT_TRUE(create_enabled());
  EXPECT_EQ(t::file_choosers_opened(), choosers);

  // "Schedule..." still replaces it.
  const auto other = examples / "chores.schl";
  choose_file(other);
  EXPECT_EQ(configuration().control(page_ids::path_edit).text(), other.wstring());
}

// A file name that is not UTF-8 (a Latin-1 "caf\xe9.schl") is shown as
// text, and the activation opens the file of those very bytes, not the
// UTF-8 file that the text would name.
TEST_F(MainWindowTest, ANameThatIsNotUtf8IsShownAsTextAndOpenedAsItsBytes) {
  plenwick::testing::TempDir dir;
  const std::string latin1 = dir.file("caf\xe9.schl");
  plenwick::testing::write_file(latin1, plenwick::testing::read_file((examples / "garden-shed.schl").string()));
  plenwick::testing::write_file(dir.file("caf\xc3\xa9.schl"), "not a schedule");
  Schedule::MainWindowSettings settings = quick_settings();
  settings.schedule_path = latin1;
  settings.activate_at_start = true;
  open(std::move(settings));
  EXPECT_EQ(configuration().control(page_ids::path_edit).text(),
            plenwick::WidenText(dir.path().string()) + L"/caf\u00e9.schl");
  EXPECT_EQ(configuration().schedule_path(), latin1);
  ASSERT_TRUE(t::wait_until([&] {
    const auto held = window_->held_schedule();
    return held && held->tasks.count.load() > 0;
  }));
  EXPECT_EQ(window_->held_schedule()->load_path, latin1);
}

TEST_F(MainWindowTest, CheckBoxesSetTheirCategoryFlags) {
  open();
  check(Category::may_going_on);  // the fourth box on the page is the third flag
  EXPECT_FALSE(option().flag(Category::going_on));
  EXPECT_FALSE(option().flag(Category::now));
  check(Category::now);

  // Switching pages keeps boxes and flags.
  ASSERT_TRUE(t::select_tab(*window_, main_ids::tab_control, 0));
  ASSERT_TRUE(t::wait_until([&] { return configuration().is_visible() && !option().is_visible(); }));
  ASSERT_TRUE(t::select_tab(*window_, main_ids::tab_control, 1));
  ASSERT_TRUE(t::wait_until([&] { return option().is_visible(); }));
  EXPECT_EQ(option().control(option_ids::may_going_on_tasks).check(), Check::checked);
  EXPECT_EQ(option().control(option_ids::present_tasks).check(), Check::checked);
  EXPECT_EQ(option().control(option_ids::going_on_tasks).check(), Check::unchecked);
  EXPECT_TRUE(option().flag(Category::may_going_on));

  ASSERT_TRUE(t::click(option(), option_ids::present_tasks));  // unchecking clears the flag
  ASSERT_TRUE(t::wait_until([&] { return !option().flag(Category::now); }));
}

TEST_F(MainWindowTest, ActivatingASmallFileEndsWithFinished) {
  // The activation reads the estimate after its first step. A step of a real
  // second lets the whole (quick) evaluation finish first, so the estimate is
  // 0 and "Finished" is said; a shortened step could read it half-way and
  // hand over to the progress display instead.
  plenwick::Periods periods = quick_periods();
  periods.activation_step = plenwick::Periods{}.activation_step;
  open(quick_settings({}, periods));
  choose_file(examples / "wash-and-dry.schl");
  ASSERT_TRUE(t::click(*window_, main_ids::activate_button));
  ASSERT_TRUE(t::wait_for_message_boxes(1));
  const auto box = t::message_boxes().at(0);
  EXPECT_EQ(box.text, L"Finished");
  EXPECT_EQ(box.title, L"Plenwick");
  EXPECT_EQ(box.owner_template_id, 129);
  ASSERT_TRUE(t::wait_until([&] { return create_enabled(); }));
  const auto held = window_->held_schedule();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->tasks.count.load(), 2);
  EXPECT_EQ(held->tasks_done.load(), 2.0);

  // With a schedule held, "View ..." and "Create ..." hand it on.
  ASSERT_TRUE(t::click(*window_, main_ids::view_button));
  ASSERT_TRUE(t::click(*window_, main_ids::create_button));
  ASSERT_TRUE(t::wait_until([&] { return views_ == 1 && creates_ == 1; }));
}

TEST_F(MainWindowTest, EnterActivatesAndAnEmptyPathDoesNothingElse) {
  open();
  ASSERT_TRUE(t::press_enter(*window_));
  ASSERT_TRUE(t::wait_until([&] { return !create_enabled(); }));
  std::this_thread::sleep_for(200ms);
  t::flush_gui();
  EXPECT_FALSE(create_enabled());  // stays disabled
  EXPECT_TRUE(t::message_boxes().empty());
  EXPECT_EQ(window_->held_schedule(), nullptr);
}

TEST_F(MainWindowTest, MissingFileIsSaidAndGivesAnEmptySchedule) {
  open();
  const auto path = examples / "no-such-file.schl";
  choose_file(path);
  ASSERT_TRUE(t::click(*window_, main_ids::activate_button));
  ASSERT_TRUE(t::wait_for_message_boxes(1));
  EXPECT_EQ(t::message_boxes().at(0).text,
            L"The schedule file " + path.wstring() +
                L" cannot be activated: the file does not exist. An empty schedule is held: \"Create ...\" can "
                L"build a new schedule and save it under this name.");
  EXPECT_EQ(t::message_boxes().at(0).title, L"Plenwick");
  ASSERT_TRUE(t::wait_until([&] { return create_enabled(); }));
  ASSERT_NE(window_->held_schedule(), nullptr);
  EXPECT_EQ(window_->held_schedule()->tasks.count.load(), 0);
}

// A folder path of `bytes` bytes (give or take one) below `base`, made of
// components the file system takes (at most 255 bytes each).
std::wstring deep_folder(const std::wstring& base, size_t bytes) {
  std::wstring path = base;
  for (size_t have = plenwick::NarrowText(path).size(); have + 1 < bytes; have = plenwick::NarrowText(path).size())
    path += L"/" + std::wstring(std::min<size_t>(200, bytes - have - 1), L'd');
  return path;
}

// "Schedule..." then "Activate" on files whose paths are not ASCII: each is
// read (its UTF-8 bytes reach the file system whole) and its past tasks are
// announced.
TEST_F(MainWindowTest, PathsBeyondAsciiAreActivatedAndAnnounced) {
  plenwick::testing::TempDir dir;
  const std::wstring base = plenwick::WidenText(dir.path().string());
  const std::wstring paths[] = {
      base + L"/ascii/plan.schl",
      base + L"/Zeitpl\u00E4n/w\u00E4sche.schl",
      base + L"/\u041F\u043B\u0430\u043D\u044B/\u043F\u043B\u0430\u043D.schl",
      base + L"/\u65E5\u672C/\u4E88\u5B9A.schl",
      deep_folder(base + L"/long", 1990) + L"/plan.schl",
  };
  const std::string shed = plenwick::testing::read_file((examples / "garden-shed.schl").string());
  open();
  check(Category::past);
  // An announcement may be open at any moment, and the main window takes no
  // input meanwhile: each step is tried until the window takes it.
  const auto until_taken = [](const std::function<bool()>& step) { return t::wait_until(step, 10s); };
  for (const std::wstring& path : paths) {
    const std::string bytes = plenwick::NarrowText(path);
    SCOPED_TRACE(bytes.substr(0, 100));
    std::filesystem::create_directories(bytes.substr(0, bytes.rfind('/')));
    plenwick::testing::write_file(bytes, shed);

    ASSERT_TRUE(until_taken([&] { return t::select_tab(*window_, main_ids::tab_control, 0); }));
    ASSERT_TRUE(t::wait_until([&] { return configuration().is_visible(); }));
    t::answer_next_file_chooser(path);
    ASSERT_TRUE(until_taken([&] { return t::click(configuration(), page_ids::schedule_button); }));
    ASSERT_TRUE(t::wait_until([&] { return configuration().schedule_path() == bytes; }));
    ASSERT_TRUE(until_taken([&] { return t::click(*window_, main_ids::activate_button); }));
    ASSERT_TRUE(t::wait_until([&] {
      const auto held = window_->held_schedule();
      return held && held->load_path == bytes && held->tasks.count.load() == 8;
    }));
    // The first cycle may come before the tasks are classified; the next
    // ones announce them.
    ASSERT_TRUE(t::wait_until([&] {
      plenwick::ui::Dialog* announcement = t::find_dialog(142);
      return announcement && announcement->is_open() &&
             announcement->control(plenwick::resources::dialog142::text_box).text().find(L"order timber") !=
                 std::wstring::npos;
    }, 20s));
  }
  EXPECT_GE(plenwick::NarrowText(paths[4]).size(), 1999u);  // a 2000-byte path
  for (const auto& box : t::message_boxes()) EXPECT_EQ(box.text, L"Finished");  // no failure said
}

TEST_F(MainWindowTest, ProgressDisplayFollowsASlowEvaluation) {
  // Five tasks of two seconds each, finished when the test says so.
  std::atomic<bool> finish{false};
  Schedule::MainWindowSettings settings = quick_settings([&](plenwick::ScheduleMap& s, std::stop_token stop) {
                                          s.evaluated = true;
                                          s.tasks_done = 1;
                                          s.task_seconds = 2;
                                          while (!finish && !stop.stop_requested()) std::this_thread::sleep_for(2ms);
                                          s.tasks_done = s.tasks.count.load();
                                        });
  open(std::move(settings));
  const auto file = std::filesystem::temp_directory_path() / ("plenwick-five-" + std::to_string(::getpid()) + ".schl");
  {
    std::ofstream out(file, std::ios::binary);
    out << "2026\nmap configuration\nBasic Element:\na(0,0)\nb(0,0)\nc(0,0)\nd(0,0)\ne(0,0)\nBasic Relation:\n";
  }
  choose_file(file);
  ASSERT_TRUE(t::click(*window_, main_ids::activate_button));
  auto bar = window_->control(main_ids::progress_bar);
  auto text = window_->control(main_ids::time_left);
  ASSERT_TRUE(t::wait_until([&] { return text.text() == L"8 seconds"; }));
  EXPECT_TRUE(bar.is_visible());
  EXPECT_TRUE(text.is_visible());
  EXPECT_EQ(bar.range_upper(), 5);
  EXPECT_EQ(bar.position(), 1);
  EXPECT_FALSE(create_enabled());

  finish = true;
  ASSERT_TRUE(t::wait_until([&] { return create_enabled(); }));
  ASSERT_TRUE(t::wait_until([&] { return !bar.is_visible() && !text.is_visible(); }));
  EXPECT_EQ(bar.position(), 5);
  EXPECT_EQ(text.text(), L"0 second");
  EXPECT_TRUE(t::message_boxes().empty());
  std::filesystem::remove(file);
}

// A generated cyclic schedule (four links per task) for the real engine.
std::filesystem::path cyclic_schedule(int tasks) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("plenwick-cycles-" + std::to_string(::getpid()) + "-" + std::to_string(tasks) + ".schl");
  std::ofstream out(file, std::ios::binary);
  out << "2026\nmap configuration\nBasic Element:\n";
  for (int i = 0; i < tasks; ++i) out << 't' << i << "(0,0)\n";
  out << "Basic Relation:\n";
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
  for (int i = 0; i < tasks; ++i)
    for (int l = 0; l < 4; ++l) out << "(t" << i << ",t" << next() % tasks << ")={" << 1 + next() % 900 << "}\n";
  return file;
}

// The number the time-left text starts with.
int seconds_shown(const std::wstring& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return -1;
  }
}

// The real engine on a schedule that takes several seconds in this build
// (sized by timing a small one first, as the work grows with the cube of
// the task count): the bar shows, its seconds count down while the rows are
// finished, then the display hides and "Create ..." comes back.
TEST_F(MainWindowTest, ProgressDisplayCountsDownARealEvaluation) {
  // Probes grow until one takes a measurable time, then the cube scales it.
  auto seconds_for = [](int tasks) {
    const auto probe_file = cyclic_schedule(tasks);
    auto probe = plenwick::load_schedule(probe_file.string());
    std::ostringstream sink;
    plenwick::EvaluationOptions options;
    options.out = &sink;
    options.enter_loop = false;
    const auto begin = std::chrono::steady_clock::now();
    plenwick::evaluation_run(*probe, options);
    std::filesystem::remove(probe_file);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  };
  int probe_tasks = 300;
  double probe_seconds = seconds_for(probe_tasks);
  while (probe_seconds < 0.3 && probe_tasks < 3000) probe_seconds = seconds_for(probe_tasks *= 2);
  const int tasks = std::clamp(static_cast<int>(probe_tasks * std::cbrt(6.0 / probe_seconds)), 400, 6000);
  RecordProperty("tasks", tasks);
  const auto file = cyclic_schedule(tasks);

  open();
  choose_file(file);
  ASSERT_TRUE(t::click(*window_, main_ids::activate_button));
  auto bar = window_->control(main_ids::progress_bar);
  auto text = window_->control(main_ids::time_left);
  ASSERT_TRUE(t::wait_until([&] { return bar.is_visible() && seconds_shown(text.text()) >= 2; }, 60s))
      << tasks << " tasks, " << seconds_shown(text.text()) << " seconds shown";
  const int first = seconds_shown(text.text());
  EXPECT_EQ(bar.range_upper(), tasks);
  EXPECT_FALSE(create_enabled());
  ASSERT_TRUE(t::wait_until([&] { return bar.position() > 0 && seconds_shown(text.text()) < first; }, 120s))
      << "from " << first << " seconds";
  EXPECT_TRUE(t::message_boxes().empty());
  ASSERT_TRUE(t::wait_until([&] { return create_enabled() && !bar.is_visible() && !text.is_visible(); }, 300s));
  EXPECT_TRUE(t::message_boxes().empty());  // no "Finished" on this branch
  std::filesystem::remove(file);
}

// The garden shed lies in the past of any later year: with "Past tasks"
// checked its tasks are announced, and the window closes by itself.
TEST_F(MainWindowTest, AnnouncementShowsThePastTasksAndClosesByItself) {
  plenwick::Periods periods = quick_periods();
  periods.box_show_time = 3s;         // long enough to look at on a loaded machine
  periods.announcement_cycle = 60s;   // no second showing while the main window is tried
  open(quick_settings({}, periods));
  check(Category::past);
  choose_file(examples / "garden-shed.schl");
  ASSERT_TRUE(t::click(*window_, main_ids::activate_button));
  plenwick::ui::Dialog* announcement = t::wait_for_dialog(142);
  ASSERT_NE(announcement, nullptr);
  EXPECT_EQ(announcement->caption(), L"Announcement");
  EXPECT_TRUE(t::is_running_modal(*announcement));
  auto box = announcement->control(plenwick::resources::dialog142::text_box);
  ASSERT_TRUE(t::wait_until([&] { return !box.text().empty(); }));
  const std::wstring shown = box.text();
  EXPECT_EQ(shown.rfind(L" In the past :\n", 0), 0u) << std::string(shown.begin(), shown.end());
  for (const wchar_t* name : {L"order timber", L"build frame", L"tidy the garden"})
    EXPECT_NE(shown.find(name), std::wstring::npos) << name;
  EXPECT_EQ(shown.find(L"plan the shed"), std::wstring::npos);  // the anchor lies ahead

  // The main window takes no input meanwhile.
  EXPECT_FALSE(t::click(*window_, main_ids::view_button));
  ASSERT_TRUE(t::wait_until([&] { return !announcement->is_open(); }, 10s));
  EXPECT_TRUE(t::click(*window_, main_ids::view_button));
}

TEST_F(MainWindowTest, AnnouncementClosesWithOk) {
  plenwick::Periods periods = quick_periods();
  periods.box_show_time = 60s;
  periods.announcement_cycle = 60s;
  open(quick_settings({}, periods));
  check(Category::past);
  choose_file(examples / "chores.schl");
  ASSERT_TRUE(t::click(*window_, main_ids::activate_button));
  plenwick::ui::Dialog* announcement = t::wait_for_dialog(142);
  ASSERT_NE(announcement, nullptr);
  ASSERT_TRUE(t::wait_until([&] {
    return !announcement->control(plenwick::resources::dialog142::text_box).text().empty();
  }));
  ASSERT_TRUE(t::click(*announcement, plenwick::ui::id_ok));
  ASSERT_TRUE(t::wait_until([&] { return !announcement->is_open(); }, 5000ms));

  // "Hide" ends the window; its workers stop at once.
  ASSERT_TRUE(t::click(*window_, main_ids::hide_button));
  runner_.join();
  const auto begin = std::chrono::steady_clock::now();
  window_->stop_workers();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);  // the cycle and the show time are 60 s
}

}  // namespace

namespace {

namespace t = plenwick::ui::testing;

// The window fills and closes itself: blank through the fill delay, then the
// text, which is emptied as the window cancels itself after the show time. A
// window the user closes early is not filled or cancelled later.
TEST(AnnouncementWindow, FillsItselfThenClosesItself) {
  plenwick::Periods periods;
  periods.box_fill_delay = std::chrono::milliseconds(300);
  periods.box_show_time = std::chrono::milliseconds(300);
  Announcement announcement(nullptr, periods);
  announcement.set_announcement_text(L" Now :\nx\n\r");
  auto box = announcement.control(plenwick::resources::dialog142::text_box);
  std::atomic<bool> ended{false};
  std::thread show([&] {
    announcement.show_modally({});
    ended = true;
  });
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  EXPECT_EQ(box.text(), L"");
  ASSERT_TRUE(t::wait_until([&] { return !box.text().empty(); }));
  EXPECT_EQ(box.text(), L" Now :\nx\n");
  ASSERT_TRUE(t::wait_until([&] { return ended.load(); }));
  show.join();
  EXPECT_EQ(announcement.announcement_text(), L"");

  announcement.set_announcement_text(L"again");
  std::thread early([&] { announcement.show_modally({}); });
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  announcement.cancel_dialog();  // before the fill delay
  early.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(announcement.announcement_text(), L"again");
  EXPECT_FALSE(announcement.is_open());
}

// Names of a megabyte each are shown cut short, each with "…"; a screen
// reader is told the whole text.
TEST(AnnouncementWindow, ShowsOverlongNamesCutShortAndTellsThemWhole) {
  plenwick::Periods periods;
  periods.box_fill_delay = std::chrono::milliseconds(0);
  periods.box_show_time = std::chrono::milliseconds(60000);
  Announcement announcement(nullptr, periods);
  const std::wstring a(1 << 20, L'a');
  const std::wstring b(1 << 20, L'b');
  announcement.set_announcement_text(L" Now :\n" + a + L"\n\r" + b + L"\n\r");
  auto box = announcement.control(plenwick::resources::dialog142::text_box);
  std::thread show([&] { announcement.show_modally({}); });
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  ASSERT_TRUE(t::wait_until([&] { return !box.text().empty(); }));
  const std::wstring shown = box.text();
  EXPECT_LT(shown.size(), 1000u);
  EXPECT_EQ(shown.rfind(L" Now :\naaa", 0), 0u);
  EXPECT_NE(shown.find(L"a\u2026\nbbb"), std::wstring::npos);
  EXPECT_EQ(shown.substr(shown.size() - 3), L"b\u2026\n");
  t::flush_gui();
  const std::string told = t::accessible_control(announcement, plenwick::resources::dialog142::text_box).description;
  EXPECT_EQ(told.size(), std::string(" Now :\n").size() + 2 * ((1u << 20) + 1));
  announcement.cancel_dialog();
  show.join();
}

// A retiring stop that comes between the announcement thread's last look and
// the window's opening: the window ends as it opens instead of staying up.
TEST(AnnouncementWindow, AStopBeforeItOpensEndsTheShowingAtOnce) {
  Announcement announcement;
  std::stop_source stop;
  stop.request_stop();
  const auto begin = std::chrono::steady_clock::now();
  announcement.show_modally(stop.get_token());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  EXPECT_FALSE(announcement.is_open());

  std::stop_source running;  // not stopped: it stays until cancelled
  std::thread show([&] { announcement.show_modally(running.get_token()); });
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  announcement.cancel_dialog();
  show.join();
}

// "Announce as desktop notifications" on a desktop without a notification
// service: the user is told once, and the announcements come as windows.
TEST(AnnouncementWindow, ChosenNotificationsWithoutAServiceAreToldOnceAndShownAsWindows) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plenwick-no-bus", 1);
  Announcement announcement(nullptr, quick_periods(), Category::now, [] { return true; });
  for (int showing = 0; showing < 2; ++showing) {
    announcement.set_announcement_text(L" Now :\nx\n\r");
    std::thread show([&] { announcement.show_modally({}); });
    ASSERT_NE(t::wait_for_dialog(142), nullptr) << "showing " << showing;
    announcement.cancel_dialog();
    show.join();
  }
  const auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u) << "told once only";
  EXPECT_EQ(boxes[0].text,
            L"No desktop notification service answers, so announcements are shown in their own windows.");
}

}  // namespace

// The choices of an earlier run come back as they were left, activate
// nothing, and every later change is handed on to be kept.
TEST_F(MainWindowTest, RemembersTheChoicesAndRestoresThemWithoutActivating) {
  std::mutex mutex;
  std::vector<plenwick::RememberedChoices> kept;
  Schedule::MainWindowSettings settings = quick_settings();
  const auto chores = examples / "chores.schl";
  settings.remembered = plenwick::RememberedChoices{chores.string(), {false, true, false, true}, {}, false};
  settings.remember = [&](const plenwick::RememberedChoices& choices) {
    std::lock_guard<std::mutex> guard(mutex);
    kept.push_back(choices);
  };
  open(std::move(settings));
  EXPECT_EQ(configuration().control(page_ids::path_edit).text(), chores.wstring());
  EXPECT_EQ(configuration().schedule_path(), chores.string());
  EXPECT_TRUE(option().flag(Category::past));
  EXPECT_TRUE(option().flag(Category::going_on));
  EXPECT_FALSE(option().flag(Category::now));
  ASSERT_TRUE(t::select_tab(*window_, main_ids::tab_control, 1));
  ASSERT_TRUE(t::wait_until([&] { return option().is_visible(); }));
  EXPECT_EQ(option().control(option_ids::past_tasks).check(), Check::checked);
  EXPECT_EQ(option().control(option_ids::going_on_tasks).check(), Check::checked);
  EXPECT_EQ(option().control(option_ids::present_tasks).check(), Check::unchecked);
  t::flush_gui();
  EXPECT_EQ(window_->held_schedule(), nullptr);
  EXPECT_TRUE(create_enabled());
  {
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_TRUE(kept.empty()) << "restoring changes nothing to keep";
  }

  check(Category::now);
  const auto shed = examples / "garden-shed.schl";
  choose_file(shed);
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], (plenwick::RememberedChoices{chores.string(), {true, true, false, true}, {}, false}));
  EXPECT_EQ(kept[1], (plenwick::RememberedChoices{shed.string(), {true, true, false, true}, {}, false}));
}

// Records what an activation nobody asked for in the window tells.
struct Told {
  std::mutex mutex;
  std::vector<std::wstring> texts;
  std::function<void(const std::wstring&)> recorder() {
    return [this](const std::wstring& text) {
      std::lock_guard<std::mutex> guard(mutex);
      texts.push_back(text);
    };
  }
  std::vector<std::wstring> all() {
    std::lock_guard<std::mutex> guard(mutex);
    return texts;
  }
};

// plenwick --activate FILE presses "Activate" once the window is open; a
// later start's request chooses its file here and activates it. Nobody asked
// for these in the window: their outcome is told without a message box.
TEST_F(MainWindowTest, ActivatesAtStartAndForALaterStart) {
  std::atomic<int> runs{0};
  Told told;
  Schedule::MainWindowSettings settings = quick_settings([&](plenwick::ScheduleMap& s, std::stop_token) {
    ++runs;
    s.evaluated = true;
    s.tasks_done = s.tasks.count.load();
  });
  const auto wash = examples / "wash-and-dry.schl";
  settings.schedule_path = wash.string();
  settings.activate_at_start = true;
  settings.tell_without_window = told.recorder();
  open(std::move(settings));
  ASSERT_TRUE(t::wait_until([&] { return window_->held_schedule() != nullptr; }));
  EXPECT_EQ(window_->held_schedule()->tasks.count.load(), 2);
  ASSERT_TRUE(t::wait_until([&] { return told.all().size() == 1; }));
  EXPECT_EQ(told.all().at(0), L"Finished");
  ASSERT_TRUE(t::wait_until([&] { return create_enabled(); }));

  // A later start with a file only chooses it.
  const auto shed = examples / "garden-shed.schl";
  ASSERT_TRUE(plenwick::ui::call_on_gui([&] { window_->open_from_later_start(shed.string(), false); }));
  EXPECT_EQ(configuration().control(page_ids::path_edit).text(), shed.wstring());
  t::flush_gui();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(window_->held_schedule()->tasks.count.load(), 2);

  // With --activate and no file, it activates what is chosen here.
  ASSERT_TRUE(plenwick::ui::call_on_gui([&] { window_->open_from_later_start("", true, "launcher-token_TIME0"); }));
  ASSERT_TRUE(t::wait_until([&] { return window_->held_schedule()->tasks.count.load() > 2; }));
  EXPECT_EQ(configuration().schedule_path(), shed.string());
  EXPECT_TRUE(t::wait_until([&] { return runs.load() == 2; }));
  EXPECT_TRUE(t::wait_until([&] { return told.all().size() == 2; }));
  EXPECT_TRUE(window_->is_visible());
  EXPECT_TRUE(t::message_boxes().empty());
}

// An activation at start shows no box that waits for OK: the announcements
// begin at once. "Activate" pressed in the window keeps its "Finished" box,
// and the announcements wait until it is closed.
TEST_F(MainWindowTest, OnlyAnActivationAskedForInTheWindowWaitsForItsBox) {
  plenwick::Periods periods = quick_periods();
  periods.box_show_time = 60s;        // the announcement stays until the test closes it
  periods.announcement_cycle = 60s;
  Told told;
  Schedule::MainWindowSettings settings = quick_settings([](plenwick::ScheduleMap& s, std::stop_token stop) {
    s.evaluated = true;
    {
      auto guard = s.lock();
      for (plenwick::BasicElement* e = s.tasks.first; e != nullptr; e = e->next) e->status = plenwick::status_past;
    }
    s.tasks_done = s.tasks.count.load();
    s.task_seconds = 0.0;
    while (!stop.stop_requested()) std::this_thread::sleep_for(5ms);
  }, periods);
  settings.schedule_path = (examples / "wash-and-dry.schl").string();
  settings.activate_at_start = true;
  settings.remembered = plenwick::RememberedChoices{"", {false, true, false, false}, {}, false};
  settings.tell_without_window = told.recorder();
  t::set_message_box_mode(t::MessageBoxMode::hold);
  open(std::move(settings));
  plenwick::ui::Dialog* announcement = t::wait_for_dialog(142);
  ASSERT_NE(announcement, nullptr) << "no announcement after an activation at start";
  EXPECT_TRUE(t::message_boxes().empty());
  EXPECT_EQ(told.all(), std::vector<std::wstring>{L"Finished"});
  announcement->end_dialog(plenwick::ui::id_cancel);
  ASSERT_TRUE(t::wait_until([&] { return t::find_dialog(142) == nullptr; }));

  ASSERT_TRUE(t::click(*window_, main_ids::activate_button));
  ASSERT_TRUE(t::wait_for_message_boxes(1));
  EXPECT_EQ(t::message_boxes().at(0).text, L"Finished");
  t::flush_gui();
  EXPECT_EQ(t::find_dialog(142), nullptr) << "an announcement came before \"Finished\" was closed";
  ASSERT_TRUE(t::answer_message_box());
  announcement = t::wait_for_dialog(142);
  ASSERT_NE(announcement, nullptr) << "no announcement once \"Finished\" was closed";
  announcement->end_dialog(plenwick::ui::id_cancel);
  EXPECT_EQ(told.all().size(), 1u);
}

// A cancelled "Schedule..." empties the box; the remembered file stays.
TEST_F(MainWindowTest, ACancelledChooserKeepsTheRememberedSchedule) {
  std::mutex mutex;
  std::vector<plenwick::RememberedChoices> kept;
  Schedule::MainWindowSettings settings = quick_settings();
  const auto chores = examples / "chores.schl";
  settings.remembered = plenwick::RememberedChoices{chores.string(), {false, false, false, false}, {}, false};
  settings.remember = [&](const plenwick::RememberedChoices& choices) {
    std::lock_guard<std::mutex> guard(mutex);
    kept.push_back(choices);
  };
  open(std::move(settings));
  t::cancel_next_file_chooser();
  ASSERT_TRUE(t::click(configuration(), page_ids::schedule_button));
  ASSERT_TRUE(t::wait_until([&] { return configuration().schedule_path().empty(); }));
  check(Category::now);
  ASSERT_TRUE(t::wait_until([&] {
    std::lock_guard<std::mutex> guard(mutex);
    return !kept.empty();
  }));
  std::lock_guard<std::mutex> guard(mutex);
  ASSERT_EQ(kept.size(), 1u) << "the cancel was remembered as a choice";
  EXPECT_EQ(kept[0], (plenwick::RememberedChoices{chores.string(), {true, false, false, false}, {}, false}));
}

// The window opens where it was left, within the screen, and its place is
// remembered when it closes.
TEST_F(MainWindowTest, TheWindowComesBackWhereItWasLeftWithinTheScreen) {
  std::mutex mutex;
  std::vector<plenwick::RememberedChoices> kept;
  const auto remember = [&](const plenwick::RememberedChoices& choices) {
    std::lock_guard<std::mutex> guard(mutex);
    kept.push_back(choices);
  };
  Schedule::MainWindowSettings settings = quick_settings();
  settings.remembered = plenwick::RememberedChoices{"", {}, plenwick::WindowPlace{40, 50, 100, 100}, false};
  settings.remember = remember;
  open(std::move(settings));
  const plenwick::ui::Rect placed = window_->rect();
  EXPECT_EQ(placed.x, 40);
  EXPECT_EQ(placed.y, 50);
  window_->move({70, 90, placed.width, placed.height});
  ASSERT_TRUE(t::wait_until([&] { return window_->rect().x == 70; }));
  ASSERT_TRUE(t::press_escape(*window_));
  runner_.join();
  {
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].window_place);
    EXPECT_EQ(kept[0].window_place->x, 70);
    EXPECT_EQ(kept[0].window_place->y, 90);
    EXPECT_GE(kept[0].window_place->width, placed.width);
  }

  // Left beyond the screen's corner (another monitor, say): it comes back whole.
  settings = quick_settings();
  settings.remembered = plenwick::RememberedChoices{"", {}, plenwick::WindowPlace{100000, 100000, 100, 100}, false};
  open(std::move(settings));
  const plenwick::ui::Rect back = window_->rect();
  EXPECT_GE(back.x, 0);
  EXPECT_GE(back.y, 0);
  EXPECT_LE(back.x + back.width, 1280);
  EXPECT_LE(back.y + back.height, 1024);
}

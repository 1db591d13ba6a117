// The editor and the viewer as the program opens them: from the main window's
// "Create ..." and "View ..." on the held schedule, while the activation's
// engine and announcement threads work on that same schedule.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/main_window.h"
#include "dialog_fixture.h"
#include "editor/schedule_editor_dialog.h"
#include "model/minute_clock.h"
#include "resources/configuration_page_table.h"
#include "resources/main_window_table.h"
#include "resources/option_page_table.h"
#include "resources/task_list_table.h"
#include "resources/schedule_editor_table.h"
#include "tasklist/task_list_dialog.h"

namespace plenwick {
namespace {

using namespace std::chrono_literals;
namespace t = ui::testing;
namespace main_ids = resources::dialog129;
namespace page_ids = resources::dialog105;
namespace option_ids = resources::dialog130;
namespace editor_ids = resources::dialog132;
namespace viewer_ids = resources::dialog131;
using test_support::items;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using Names = std::vector<std::wstring>;

// Waits until a user action is taken (an announcement or message box above
// the dialog makes it wait), then until the GUI has handled it.
void act(const std::function<bool()>& action) {
  ASSERT_TRUE(t::wait_until(action));
  t::flush_gui();
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { set_local_time_source(fixed_local_time(2014, 1, 2, 0, 0)); }  // schedule minute 0 of 2014

  void TearDown() override {
    if (runner_.joinable()) {
      if (window_->is_open()) window_->end_dialog(ui::id_cancel);
      runner_.join();
    }
    window_.reset();
    set_local_time_source({});
  }

  void open(std::chrono::milliseconds engine_and_announcement_period) {
    Schedule::MainWindowSettings settings;
    // The engine times tasks in whole seconds, and the activation waits one step
    // per second the last timed task took. A first task that straddles a second
    // boundary is timed at 1 second: only a step of a real second then lets the
    // other tasks finish before the estimate is read and "Finished" is said (a
    // shortened step would hand over to the progress display instead).
    settings.periods.activation_step = plenwick::Periods{}.activation_step;
    settings.periods.progress_cycle = 5ms;
    settings.periods.announcement_cycle = engine_and_announcement_period;
    settings.periods.box_fill_delay = 5ms;
    settings.periods.box_show_time = 20ms;
    settings.periods.reclassify = engine_and_announcement_period;
    window_ = std::make_unique<Schedule::Phan_len_lich_dialog>(std::move(settings));
    // As the program wires them.
    window_->set_view_command([](auto& owner, const auto& schedule) { Schedule::run_task_list_viewer(owner, *schedule); });
    window_->set_create_command([](auto& owner, const auto& schedule) { Schedule::run_schedule_editor(owner, *schedule); });
    runner_ = std::thread([this] { window_->run_modal(); });
    ASSERT_TRUE(t::wait_until([&] { return window_->is_visible(); }));
    t::flush_gui();
  }

  Schedule::Phan_len_lich__cau_hinh_dialog& configuration() { return *window_->tab_control().configuration(); }

  // Chooses the file on the "Configuration" page and activates it.
  void activate(const std::string& path) {
    ASSERT_TRUE(t::select_tab(*window_, main_ids::tab_control, 0));
    ASSERT_TRUE(t::wait_until([&] { return configuration().is_visible(); }));
    t::answer_next_file_chooser(std::filesystem::path(path).wstring());
    act([&] { return t::click(configuration(), page_ids::schedule_button); });
    ASSERT_TRUE(t::wait_until([&] { return configuration().schedule_path() == path; }));
    const auto before = window_->held_schedule();
    const size_t boxes = t::message_boxes().size();
    act([&] { return t::click(*window_, main_ids::activate_button); });
    ASSERT_TRUE(t::wait_until([&] { return window_->held_schedule() != before; }));
    ASSERT_TRUE(t::wait_for_message_boxes(boxes + 1));  // "Finished"
    ASSERT_TRUE(t::wait_until([&] { return window_->control(main_ids::create_button).is_enabled(); }));
  }

  void check(int box) {
    ASSERT_TRUE(t::select_tab(*window_, main_ids::tab_control, 1));
    auto& option = *window_->tab_control().option();
    ASSERT_TRUE(t::wait_until([&] { return option.is_visible(); }));
    act([&] { return t::click(option, box); });
  }

  // Opens a window of the main window by its button; returns it.
  template <typename DialogType>
  DialogType* open_from_main(int button, int template_id) {
    act([&] { return t::click(*window_, button); });
    return dynamic_cast<DialogType*>(t::wait_for_dialog(template_id));
  }

  // Closes a window opened by open_from_main, which destroys it once closed.
  void close(ui::Dialog& dialog) {
    const int template_id = dialog.template_id();
    ASSERT_TRUE(t::wait_until([&] { return t::press_escape(dialog); }));
    EXPECT_TRUE(t::wait_until([&] { return t::find_dialog(template_id) == nullptr; }));
    t::flush_gui();
  }

  TempDir dir_;
  std::unique_ptr<Schedule::Phan_len_lich_dialog> window_;
  std::thread runner_;
};

TEST_F(ProgramTest, AScheduleBuiltFromNothingIsSavedActivatedAndViewed) {
  open(20ms);
  activate(dir_.file("nothing-yet.schl"));  // no such file: an empty schedule is held
  ASSERT_EQ(window_->held_schedule()->tasks.count.load(), 0);

  auto* editor = open_from_main<Schedule::Phan_len_lich_cac_viec_dialog>(main_ids::create_button, 132);
  ASSERT_NE(editor, nullptr);
  const auto type = [&](int id, const std::wstring& text) { act([&] { return t::type_text(*editor, id, text); }); };
  type(editor_ids::id_task_name, L"Wash");
  act([&] { return t::click(*editor, editor_ids::id_task); });
  type(editor_ids::id_first_task, L"Wash");
  type(editor_ids::id_next_task, L"Dry");
  type(editor_ids::id_days, L"0");
  type(editor_ids::id_hours, L"1");
  type(editor_ids::id_minutes, L"30");
  act([&] { return t::click(*editor, editor_ids::id_link); });
  type(editor_ids::id_year, L"2014");
  t::answer_next_file_chooser(dir_.wfile("built.schl"));
  act([&] { return t::click(*editor, editor_ids::id_save); });
  ASSERT_TRUE(t::wait_until([&] { return std::filesystem::exists(dir_.file("built.schl")); }));
  close(*editor);
  EXPECT_EQ(read_file(dir_.file("built.schl")),
            "2014\nmap configuration\nBasic Element:\nWash(0,0)\nDry(0,0)\nBasic Relation:\n(Wash,Dry)={90}");

  activate(dir_.file("built.schl"));
  auto* viewer = open_from_main<Schedule::Danh_sach_cac_viec_dang_tien_hanh_dialog>(main_ids::view_button, 131);
  ASSERT_NE(viewer, nullptr);
  viewer->set_clock(fixed_local_time(2014, 1, 2, 0, 0));
  // At schedule minute 0 Wash, the first task, must begin now and Dry follows in 90 minutes.
  act([&] { return t::click(*viewer, viewer_ids::id_today); });
  EXPECT_EQ(items(*viewer, viewer_ids::id_list), (Names{L"Dry", L"Wash"}));
  act([&] { return t::click(*viewer, viewer_ids::id_finished); });
  EXPECT_TRUE(items(*viewer, viewer_ids::id_list).empty());
  close(*viewer);
}

// The editor changes the held schedule while the engine re-classifies it and
// the announcement thread walks it, both every few milliseconds. Run under
// ThreadSanitizer by `make test-tsan`.
TEST_F(ProgramTest, EditingTheHeldScheduleWhileTheEngineAndAnnouncementsRun) {
  std::string file = "2014\nmap configuration\nBasic Element:\n";
  for (int i = 0; i < 30; ++i) file += "T" + std::to_string(i) + "(0,0)\n";
  file += "Basic Relation:\n";
  for (int i = 0; i + 1 < 30; ++i)
    file += "(T" + std::to_string(i) + ",T" + std::to_string(i + 1) + ")={10}" + (i + 2 < 30 ? "\n" : "");
  write_file(dir_.file("busy.schl"), file);

  open(2ms);
  // Categories that no task of this schedule falls into at minute 0 (tasks
  // the loop classifies in the place of removed ones may go on): the
  // announcement thread walks the tasks on every pass but opens no window
  // that would hold up the editor.
  check(option_ids::past_tasks);
  check(option_ids::going_on_tasks);
  activate(dir_.file("busy.schl"));
  std::shared_ptr<ScheduleMap> held = window_->held_schedule();
  ASSERT_TRUE(t::wait_until([&] { return held->evaluated.load() && held->tasks_done.load() == 30.0; }));

  auto* editor = open_from_main<Schedule::Phan_len_lich_cac_viec_dialog>(main_ids::create_button, 132);
  ASSERT_NE(editor, nullptr);
  editor->set_announcement_time(1ms);
  const auto type = [&](int id, const std::wstring& text) { act([&] { return t::type_text(*editor, id, text); }); };
  const auto click = [&](int id) { act([&] { return t::click(*editor, id); }); };
  for (int i = 0; i < 30; ++i) {
    const std::wstring added = L"E" + std::to_wstring(i);
    type(editor_ids::id_task_name, added);  // add
    click(editor_ids::id_task);
    type(editor_ids::id_first_task, added);
    type(editor_ids::id_next_task, L"N" + std::to_wstring(i));  // a new task too
    type(editor_ids::id_days, L"0");
    type(editor_ids::id_hours, L"0");
    type(editor_ids::id_minutes, std::to_wstring(i));
    click(editor_ids::id_link);
    type(editor_ids::id_task_name, L"T" + std::to_wstring(i % 30));  // remove a loaded task and its links
    click(editor_ids::id_task);
    if (i % 5 == 0) click(editor_ids::id_update);
  }
  t::answer_next_file_chooser(dir_.wfile("edited.schl"));
  editor->set_announcement_time(std::chrono::seconds(30));
  click(editor_ids::id_save);
  // Saved once the line says so (Escape before then would find edits not
  // saved yet, and ask).
  ASSERT_TRUE(t::wait_until([&] {
    return editor->control(editor_ids::id_announcement).text().rfind(L"Saved in ", 0) == 0;
  }));
  EXPECT_TRUE(std::filesystem::exists(dir_.file("edited.schl")));
  close(*editor);

  auto* viewer = open_from_main<Schedule::Danh_sach_cac_viec_dang_tien_hanh_dialog>(main_ids::view_button, 131);
  ASSERT_NE(viewer, nullptr);
  for (int button : {viewer_ids::id_finished, viewer_ids::id_going_on, viewer_ids::id_may_going_on, viewer_ids::id_today})
    act([&] { return t::click(*viewer, button); });
  close(*viewer);

  // 30 loaded tasks all removed with their links; 30 + 30 added with 30 links.
  auto guard = held->lock();
  EXPECT_EQ(held->tasks.count.load(), 60);
  EXPECT_EQ(held->relations.count.load(), 30);
  EXPECT_TRUE(held->evaluated.load());
}

}  // namespace
}  // namespace plenwick

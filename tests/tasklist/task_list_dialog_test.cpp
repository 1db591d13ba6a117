/*
 * Drives the real task list window through its buttons and reads back what its list box shows. The
 * fixture holds the tasks and the open dialog; a test fills the map, opens the window with a fixed
 * clock, and presses buttons. The list is worked out anew at each press from the current map and
 * clock, which several tests use by changing one of them while the window is open.
 */
#include "tasklist/task_list_dialog.h"

#include <gtest/gtest.h>

#include "../editor/dialog_fixture.h"
#include "model/minute_clock.h"
#include "resources/task_list_table.h"

namespace plenwick {
namespace {

namespace t = ui::testing;
namespace ids = resources::dialog131;
using Viewer = Schedule::Danh_sach_cac_viec_dang_tien_hanh_dialog;
using test_support::add_task_with_status;
using test_support::items;
using Names = std::vector<std::wstring>;

class ViewerTest : public ::testing::Test {
 protected:
  // The clock is set before the window opens, so no test depends on the real time of day. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void open(LocalTimeSource clock = fixed_local_time(2014, 3, 1, 10, 0)) {
    viewer_ = std::make_unique<test_support::OpenDialog<Viewer>>(map_);
    (*viewer_)->set_clock(std::move(clock));
    ASSERT_TRUE(viewer_->open());
  }
  Viewer& dialog() { return **viewer_; }
  // Handles the pending GUI events after the click, so the list read back is the one this button
  // produced.
  Names press(int id) {
    t::click(dialog(), id);
    t::flush_gui();
    return items(dialog(), ids::id_list);
  }

  // Declared before viewer_ and so destroyed after it, because the dialog works on this map.
  ScheduleMap map_;
  std::unique_ptr<test_support::OpenDialog<Viewer>> viewer_;
};

TEST_F(ViewerTest, EachButtonListsItsStateSortedAndReplacesTheList) {
  // At 10:00 there are 839 minutes left, so shop (0) and call (300) belong to today while later
  // (5000) does not. The unknown and unset tasks appear under no button.
  const std::pair<const char*, double> tasks[] = {
      {"wash", status_past},         {"Cook", status_going_on},   {"dry", status_may_going_on},
      {"brunch", status_past},       {"iron", status_unknown},    {"new", status_unset},
      {"Alarm", status_going_on},    {"shop", 0.0},               {"call", 300.0},
      {"Caf\xE9", status_past},      {"later", 5000.0},           {"tea", status_may_going_on}};
  for (const auto& [name, status] : tasks) add_task_with_status(map_, name, status);
  open();
  EXPECT_EQ(dialog().caption(), L"Listing all tasks");
  EXPECT_TRUE(items(dialog(), ids::id_list).empty());

  struct Case {
    int button;
    Names listed;
  };
  // The first button is pressed again at the end, to show that nothing of the lists in between
  // remains.
  const Case cases[] = {
      {ids::id_going_on, {L"Alarm", L"Cook"}},
      {ids::id_finished, {L"brunch", L"Caf\u00E9", L"wash"}},
      {ids::id_may_going_on, {L"dry", L"tea"}},
      {ids::id_today, {L"call", L"shop"}},
      {ids::id_going_on, {L"Alarm", L"Cook"}},
  };
  for (const Case& c : cases) {
    Names shown = press(c.button);
    std::sort(shown.begin(), shown.end());
    Names expected = c.listed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected) << c.button;
  }
  // The list box keeps its entries sorted without regard to case.
  const Names finished = press(ids::id_finished);
  EXPECT_EQ(finished, (Names{L"brunch", L"Caf\u00E9", L"wash"}));
}

TEST_F(ViewerTest, AButtonWithoutTasksEmptiesTheList) {
  add_task_with_status(map_, "a", status_past);
  add_task_with_status(map_, "b", status_unset);
  open();
  EXPECT_EQ(press(ids::id_finished), Names{L"a"});
  EXPECT_TRUE(press(ids::id_going_on).empty());
  EXPECT_TRUE(press(ids::id_may_going_on).empty());
}

TEST_F(ViewerTest, TodayListsWhatRunsOutBeforeTheDayEnds) {
  add_task_with_status(map_, "six hundred", 600.0);
  add_task_with_status(map_, "now", 0.0);
  add_task_with_status(map_, "one", 1.0);
  add_task_with_status(map_, "unset", status_unset);
  add_task_with_status(map_, "past", status_past);
  struct Case {
    int hour, minute;
    Names listed;
  };
  // 13:59 leaves 600 minutes and 14:00 leaves 599, which drops "six hundred"; 23:58 leaves 1,
  // which still admits "one", and 23:59 leaves 0.
  const Case cases[] = {
      {13, 59, {L"now", L"one", L"six hundred"}},
      {14, 0, {L"now", L"one"}},
      {23, 58, {L"now", L"one"}},
      {23, 59, {L"now"}},
      {0, 0, {L"now", L"one", L"six hundred"}},
  };
  open();
  for (const Case& c : cases) {
    dialog().set_clock(fixed_local_time(2014, 3, 1, c.hour, c.minute));
    EXPECT_EQ(press(ids::id_today), c.listed) << c.hour << ":" << c.minute;
  }
}

TEST_F(ViewerTest, TasksAddedLaterShowOnceClassified) {
  add_task_with_status(map_, "a", status_going_on);
  open();
  BasicElement* added = add_task_with_status(map_, "b", status_unset);
  EXPECT_EQ(press(ids::id_going_on), Names{L"a"});
  // The pointer leads to the task in the map, so the next press sees the new status without
  // reopening the window.
  added->status = status_going_on;
  EXPECT_EQ(press(ids::id_going_on), (Names{L"a", L"b"}));
}

TEST_F(ViewerTest, HideAndEscapeClose) {
  open();
  t::click(dialog(), ids::id_hide);
  EXPECT_EQ(viewer_->close(), ui::id_cancel);
  // Makes a new dialog object in place of the closed one, so Escape is tried on a fresh window.
  open();
  t::press_escape(dialog());
  EXPECT_EQ(viewer_->close(), ui::id_cancel);
}

TEST_F(ViewerTest, EnterListsTheTasksGoingOn) {
  add_task_with_status(map_, "a", status_going_on);
  open();
  dialog().control(ids::id_list).focus();  // no push button focused
  // The focus may arrive later than the call, and Enter sent too early could still reach a push
  // button.
  ASSERT_TRUE(t::wait_until([&] { return dialog().control(ids::id_list).has_focus(); }));
  EXPECT_TRUE(t::press_enter(dialog()));
  EXPECT_TRUE(t::wait_until([&] { return items(dialog(), ids::id_list) == Names{L"a"}; }));
}

}  // namespace
}  // namespace plenwick

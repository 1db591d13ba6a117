// Dialogs built from resource tables: layout, controls by number, handlers.
#include <gtest/gtest.h>

#include <vector>

#include "resources/configuration_page_table.h"
#include "resources/main_window_table.h"
#include "resources/option_page_table.h"
#include "resources/schedule_editor_table.h"
#include "resources/announcement_table.h"
#include "support.h"

namespace plenwick::ui {
namespace {

namespace t = testing;
using resources::ControlKind;
namespace style = resources::style;
namespace dialog_style = resources::dialog_style;
using test::GuiRun;

// One control of every kind.
constexpr resources::ControlTemplate sample_controls[] = {
    {10, ControlKind::static_text, L"Label", 7, 7, 60, 8},
    {11, ControlKind::edit, L"start", 7, 20, 100, 12, style::horizontal_scroll},
    {12, ControlKind::edit, L"", 7, 36, 100, 40, style::multi_line | style::want_return},
    {13, ControlKind::edit, L"", 7, 80, 100, 12, style::password},
    {14, ControlKind::check_box, L"Check", 120, 7, 60, 10},
    {15, ControlKind::combo_box, L"", 120, 20, 80, 60, style::sorted},
    {16, ControlKind::list_box, L"", 120, 40, 80, 50, style::sorted | style::vertical_scroll},
    {17, ControlKind::progress_bar, L"", 7, 100, 150, 10},
    {18, ControlKind::push_button, L"Hidden", 7, 115, 50, 14, style::hidden},
    {19, ControlKind::push_button, L"Disabled", 60, 115, 50, 14, style::disabled},
    {20, ControlKind::group_box, L"Frame", 2, 2, 210, 96},
    {21, ControlKind::edit, L"fixed", 120, 100, 80, 12, style::read_only},
    {22, ControlKind::push_button, L"Go", 120, 130, 50, 14, style::default_button},
    {id_ok, ControlKind::push_button, L"OK", 7, 130, 50, 14},
    {id_cancel, ControlKind::push_button, L"Cancel", 60, 130, 50, 14},
};
constexpr resources::DialogTemplate sample_table{
    900, L"Sample", 220, 150, dialog_style::caption | dialog_style::system_menu, sample_controls};

// A dialog that records which handlers ran.
class Sample : public Dialog {
 public:
  explicit Sample(const resources::DialogTemplate& table = sample_table, Dialog* owner = nullptr)
      : Dialog(table, owner) {
    bind(Event::click, 22, [this] { note(L"click 22"); });
    bind(Event::click, 14, [this] { note(L"check " + std::to_wstring(static_cast<int>(control(14).check()))); });
    bind(Event::text_change, 11, [this] { note(L"text " + control(11).text()); });
    bind(Event::selection_change, 15, [this] { note(L"combo " + control(15).item_text(control(15).selection())); });
    bind(Event::text_change, 15, [this] { note(L"combo text " + control(15).text()); });
    bind(Event::selection_change, 16, [this] { note(L"list " + std::to_wstring(control(16).selection())); });
  }
  std::vector<std::wstring> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int inits() const { return inits_; }

 protected:
  bool on_init_dialog() override {
    ++inits_;
    return true;
  }

 private:
  void note(const std::wstring& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
  }
  std::mutex mutex_;
  std::vector<std::wstring> events_;
  std::atomic<int> inits_{0};
};

bool has_events(Sample& d, std::vector<std::wstring> expected) {
  return t::wait_until([&] { return d.events() == expected; }, t::milliseconds(3000));
}

TEST(DialogLayout, ControlsArePlacedByDialogUnits) {
  Sample d;
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(900), nullptr);
  EXPECT_EQ(d.caption(), L"Sample");
  for (const auto& c : sample_table.controls) {
    SCOPED_TRACE(c.id);
    const Rect expected = d.dialog_units_to_pixels({c.x, c.y, c.cx, c.cy});
    const Rect actual = d.control(c.id).rect();
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    if (c.kind == ControlKind::check_box) {
      // Grown in place when GTK's own minimum is larger.
      EXPECT_GE(actual.width, expected.width);
      EXPECT_GE(actual.height, expected.height);
    } else if (c.kind == ControlKind::combo_box) {
      // The field keeps the table's width; the drop-down button comes on top of it.
      EXPECT_GE(actual.width, expected.width);
    } else {
      EXPECT_EQ(actual.width, expected.width);
      if (c.kind != ControlKind::combo_box) {
        EXPECT_EQ(actual.height, expected.height);
      }
    }
  }
  // Dialog units follow the default font: 4 horizontal units and 8 vertical
  // units are one average character.
  const Rect unit = d.dialog_units_to_pixels({0, 0, 400, 800});
  EXPECT_GT(unit.width, 400);
  EXPECT_GT(unit.height, 800);
  EXPECT_EQ(d.dialog_units_to_pixels({0, 0, 400, 800}), Dialog(sample_table).dialog_units_to_pixels({0, 0, 400, 800}));
  EXPECT_EQ(d.inits(), 1);
}

// The editor's number boxes show a seven-digit day count (1491308 days is
// the longest delay) and the year; the boxes of a row do not cover each
// other, and every control of the link box stays inside it, clear of the
// boxes to its right, which stay inside the window.
TEST(DialogLayout, NumberBoxesShowSevenDigits) {
  Dialog editor(resources::dialog_132());
  GuiRun run(editor);
  ASSERT_NE(t::wait_for_dialog(132), nullptr);
  namespace ids = resources::dialog132;
  for (int box : {ids::id_days, ids::id_hours, ids::id_minutes, ids::id_year}) {
    SCOPED_TRACE(box);
    EXPECT_TRUE(t::text_fits(editor, box, L"1491308"));
  }
  const int row[] = {ids::id_days, ids::id_hours, ids::id_minutes, ids::id_link};
  for (size_t i = 0; i + 1 < std::size(row); ++i) {
    const Rect left = editor.control(row[i]).rect();
    EXPECT_LE(left.x + left.width, editor.control(row[i + 1]).rect().x) << row[i] << " covers " << row[i + 1];
  }
  const Rect frame = editor.control(ids::id_link_frame).rect();
  for (int inside : {ids::id_first_task, ids::id_next_task, ids::id_days, ids::id_hours, ids::id_minutes,
                     ids::id_link, ids::id_year}) {
    const Rect r = editor.control(inside).rect();
    EXPECT_GT(r.x, frame.x) << inside;
    EXPECT_LT(r.x + r.width, frame.x + frame.width) << inside << " reaches past the link box";
  }
  const Rect task_frame = editor.control(ids::id_task_frame).rect();
  EXPECT_GT(task_frame.x, frame.x + frame.width);
  const Rect save = editor.control(ids::id_save).rect();
  EXPECT_LE(task_frame.x + task_frame.width, editor.rect().width);
  EXPECT_LE(save.x + save.width, editor.rect().width);
}

TEST(DialogLayout, MainWindowTableStartsAsItsResourceSays) {
  Dialog main_window(resources::dialog_129());
  GuiRun run(main_window);
  ASSERT_NE(t::wait_for_dialog(129), nullptr);
  EXPECT_EQ(main_window.caption(), L"Plenwick    version 1.0");
  using namespace resources::dialog129;
  EXPECT_FALSE(main_window.control(progress_bar).is_visible());
  EXPECT_FALSE(main_window.control(time_left).is_visible());
  EXPECT_EQ(main_window.control(time_left).text(), L"Static");
  EXPECT_TRUE(main_window.control(activate_button).is_visible());
  EXPECT_EQ(main_window.control(help_button).text(), L"Help ?");
  const Rect hide = main_window.control(hide_button).rect();
  EXPECT_EQ(hide, main_window.dialog_units_to_pixels({305, 229, 50, 14}));
  // Enter runs the default button "Activate": without a handler it does nothing,
  // and the window stays open.
  EXPECT_TRUE(t::press_enter(main_window));
  t::flush_gui();
  EXPECT_FALSE(run.done());
  EXPECT_TRUE(t::click(main_window, hide_button));
  ASSERT_TRUE(run.wait_done());
  EXPECT_EQ(run.result(), id_cancel);
}

TEST(DialogControls, ReadAndWriteByNumber) {
  Sample d;
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(900), nullptr);
  EXPECT_EQ(d.control(11).text(), L"start");
  d.control(11).set_text(L"path/ä");
  EXPECT_EQ(d.control(11).text(), L"path/ä");
  d.control(10).set_text(L"New label");
  EXPECT_EQ(d.control(10).text(), L"New label");

  EXPECT_EQ(d.control(14).check(), Check::unchecked);
  d.control(14).set_check(Check::checked);
  EXPECT_EQ(d.control(14).check(), Check::checked);

  EXPECT_FALSE(d.control(18).is_visible());
  d.control(18).show();
  EXPECT_TRUE(d.control(18).is_visible());
  EXPECT_FALSE(d.control(19).is_enabled());
  d.control(19).enable();
  EXPECT_TRUE(d.control(19).is_enabled());
  d.control(19).enable(false);
  EXPECT_FALSE(d.control(19).is_enabled());

  d.control(13).focus();
  EXPECT_TRUE(t::wait_until([&] { return d.control(13).has_focus(); }));

  // No such control: nothing happens, getters give empty values.
  d.control(4711).set_text(L"x");
  EXPECT_FALSE(d.control(4711).exists());
  EXPECT_EQ(d.control(4711).text(), L"");
  EXPECT_EQ(d.control(4711).selection(), -1);

  // Programmatic changes fire no events.
  d.control(11).set_text(L"quiet");
  d.control(15).add_string(L"a");
  d.control(15).set_selection(0);
  d.control(15).set_text(L"b");
  d.control(15).reset_content();
  d.control(16).add_string(L"x");
  d.control(16).set_selection(0);
  d.control(14).set_check(Check::checked);
  t::flush_gui();
  EXPECT_TRUE(d.events().empty());
}

TEST(DialogControls, ComboAndListKeepSortedItems) {
  Sample d;
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(900), nullptr);
  for (int id : {15, 16}) {
    SCOPED_TRACE(id);
    Control c = d.control(id);
    for (const wchar_t* item : {L"pear", L"apple", L"Zebra", L"fig"}) c.add_string(item);
    ASSERT_EQ(c.count(), 4);
    std::vector<std::wstring> items;
    for (int i = 0; i < c.count(); ++i) items.push_back(c.item_text(i));
    EXPECT_EQ(items, (std::vector<std::wstring>{L"apple", L"fig", L"pear", L"Zebra"}));
    EXPECT_EQ(c.find_exact(L"pear"), 2);
    EXPECT_EQ(c.find_exact(L"Pear"), -1);  // exact: case counts
    EXPECT_EQ(c.find_exact(L"pea"), -1);
    EXPECT_EQ(c.item_text(9), L"");
    EXPECT_EQ(c.selection(), -1);
    c.set_selection(1);
    EXPECT_EQ(c.selection(), 1);
    c.set_selection(-1);
    EXPECT_EQ(c.selection(), -1);
    c.reset_content();
    EXPECT_EQ(c.count(), 0);
    EXPECT_EQ(c.text(), L"");
  }
  // A combo box's field can be typed into and selecting an item fills it.
  d.control(15).add_string(L"one");
  d.control(15).set_selection(0);
  EXPECT_EQ(d.control(15).text(), L"one");
  d.control(15).set_text(L"typed");
  EXPECT_EQ(d.control(15).text(), L"typed");
  EXPECT_EQ(d.control(15).selection(), -1);  // the field no longer shows the item
}

// The drop-down list of a combo box with thousands of rows: it opens on the
// row the field shows, stays within a dozen rows and inside the window, and
// a row picked fills the field and is told as typed text, then as the
// selection change. A list whose rows change under it closes, picking nothing.
TEST(DialogControls, DropDownListPicksARowOfThousands) {
  Sample d;
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(900), nullptr);
  std::vector<std::wstring> names;
  for (int i = 0; i < 5000; ++i) names.push_back(L"name " + std::to_wstring(10000 + i));
  Control combo = d.control(15);
  combo.set_items(names);
  ASSERT_TRUE(t::type_text(d, 15, L"name 12500"));
  ASSERT_TRUE(t::drop_down(d, 15));
  ASSERT_TRUE(t::wait_until([&] { return t::drop_down_list(d, 15).open; }));
  ASSERT_TRUE(t::wait_idle());
  const t::DropDownList list = t::drop_down_list(d, 15);
  EXPECT_EQ(list.rows, 5000);
  EXPECT_EQ(list.selected, 2500);
  EXPECT_GT(list.row_height, 0);
  EXPECT_GE(list.height, 3 * list.row_height);
  EXPECT_LE(list.height, 12 * list.row_height);
  EXPECT_LT(list.height, list.window_height);

  ASSERT_TRUE(t::pick_in_drop_down(d, 15, 2501));
  EXPECT_TRUE(has_events(d, {L"combo text name 12500", L"combo text name 12501", L"combo name 12501"}));
  EXPECT_FALSE(t::drop_down_list(d, 15).open);
  EXPECT_EQ(combo.text(), L"name 12501");
  EXPECT_EQ(combo.selection(), 2501);

  // Closed as by Escape, and closed by a change of the rows: nothing picked.
  ASSERT_TRUE(t::drop_down(d, 15));
  ASSERT_TRUE(t::wait_until([&] { return t::drop_down_list(d, 15).open; }));
  EXPECT_EQ(t::drop_down_list(d, 15).selected, 2501);
  ASSERT_TRUE(t::close_drop_down(d, 15));
  EXPECT_TRUE(t::wait_until([&] { return !t::drop_down_list(d, 15).open; }));
  ASSERT_TRUE(t::drop_down(d, 15));
  ASSERT_TRUE(t::wait_until([&] { return t::drop_down_list(d, 15).open; }));
  combo.add_string(L"name 00000");
  EXPECT_TRUE(t::wait_until([&] { return !t::drop_down_list(d, 15).open; }));
  t::flush_gui();
  EXPECT_EQ(d.events().size(), 3U);
  EXPECT_EQ(combo.text(), L"name 12501");
  EXPECT_EQ(combo.selection(), 2502);  // moved down by the row added above it

  // The dialog closes with its list open.
  ASSERT_TRUE(t::drop_down(d, 15));
  EXPECT_TRUE(t::wait_until([&] { return t::drop_down_list(d, 15).open; }));
}

TEST(DialogControls, SetItemsReplacesTheListSortedAndKeepsTheTypedText) {
  Sample d;
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(900), nullptr);
  const auto items_of = [](Control c) {
    std::vector<std::wstring> items;
    for (int i = 0; i < c.count(); ++i) items.push_back(c.item_text(i));
    return items;
  };
  // Each list follows the one before: small changes go item by item, a
  // list of many new names is filled anew; the outcome is the same.
  std::vector<std::wstring> many;
  for (int i = 199; i >= 0; --i) many.push_back(L"name " + std::to_wstring(1000 + i));
  std::vector<std::wstring> many_sorted(many.rbegin(), many.rend());
  struct Case {
    std::vector<std::wstring> given, shown;
  };
  const Case cases[] = {
      {{L"pear", L"apple", L"Zebra", L"fig"}, {L"apple", L"fig", L"pear", L"Zebra"}},
      {{L"fig", L"kiwi", L"apple", L"Zebra", L"pear"}, {L"apple", L"fig", L"kiwi", L"pear", L"Zebra"}},  // one added
      {{L"kiwi", L"apple", L"pear"}, {L"apple", L"kiwi", L"pear"}},                                      // two removed
      {{L"kiwi", L"kiwi", L"apple"}, {L"apple", L"kiwi", L"kiwi"}},                                      // a name twice
      {many, many_sorted},
      {{L"fig"}, {L"fig"}},
      {{}, {}},
  };
  for (int id : {15, 16}) {
    SCOPED_TRACE(id);
    Control c = d.control(id);
    if (id == 15) c.set_text(L"typed");
    for (const Case& k : cases) {
      c.set_items(k.given);
      EXPECT_EQ(items_of(c), k.shown);
      for (size_t i = 0; i < k.shown.size(); i += 37) EXPECT_EQ(c.find_exact(k.shown[i]), static_cast<int>(i));
      EXPECT_EQ(c.find_exact(L"absent"), -1);
      if (id == 15) {
        EXPECT_EQ(c.text(), L"typed");
      }
    }
    // Items added one by one after a whole list go to their places.
    c.set_items({L"b", L"d"});
    c.add_string(L"c");
    c.add_string(L"a");
    EXPECT_EQ(items_of(c), (std::vector<std::wstring>{L"a", L"b", L"c", L"d"}));
  }
  t::flush_gui();
  EXPECT_TRUE(d.events().empty());  // changes made by the program fire no events
}

TEST(DialogControls, ProgressBarRangeAndPosition) {
  Sample d;
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(900), nullptr);
  Control bar = d.control(17);
  EXPECT_EQ(bar.range_lower(), 0);
  EXPECT_EQ(bar.range_upper(), 100);
  struct Case {
    int lower, upper, set, expected;
  };
  for (const Case& c : {Case{0, 5, 3, 3}, Case{0, 5, 9, 5}, Case{0, 5, -2, 0}, Case{0, 0, 1, 0},
                        Case{0, 65535, 65535, 65535}, Case{10, 20, 15, 15}, Case{0, 3, 2, 2}}) {
    bar.set_range(c.lower, c.upper);
    bar.set_position(c.set);
    EXPECT_EQ(bar.position(), c.expected) << c.lower << ".." << c.upper << " set " << c.set;
    EXPECT_EQ(bar.range_upper(), c.upper);
  }
}

TEST(DialogHandlers, UserActionsReachTheBoundHandlers) {
  Sample d;
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(900), nullptr);
  d.control(15).add_string(L"b");
  d.control(15).add_string(L"a");
  d.control(16).add_string(L"x");

  EXPECT_TRUE(t::click(d, 22));
  EXPECT_TRUE(t::click(d, 14));  // check box toggles itself
  EXPECT_TRUE(t::click(d, 14));
  EXPECT_TRUE(t::type_text(d, 11, L"typed"));
  EXPECT_TRUE(t::select_item(d, 15, 1));
  EXPECT_TRUE(t::select_item(d, 16, 0));
  EXPECT_TRUE(has_events(d, {L"click 22", L"check 1", L"check 0", L"text typed", L"combo b", L"list 0"}));
  EXPECT_EQ(d.control(11).text(), L"typed");

  // A user cannot click what is hidden or disabled.
  EXPECT_FALSE(t::click(d, 18));
  EXPECT_FALSE(t::click(d, 19));
  EXPECT_FALSE(t::click(d, 4711));
  // Enter runs the default button.
  EXPECT_TRUE(t::press_enter(d));
  EXPECT_TRUE(t::wait_until([&] { return d.events().size() == 7 && d.events().back() == L"click 22"; }));
}

TEST(DialogHandlers, OkCancelEscapeAndCloseBoxEndTheDialog) {
  struct Case {
    const char* what;
    std::function<bool(Dialog&)> act;
    int result;
  };
  const Case cases[] = {
      {"OK", [](Dialog& d) { return t::click(d, id_ok); }, id_ok},
      {"Cancel", [](Dialog& d) { return t::click(d, id_cancel); }, id_cancel},
      {"Escape", [](Dialog& d) { return t::press_escape(d); }, id_cancel},
      {"close box", [](Dialog& d) { return t::click_close_box(d); }, id_cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sample d;
    GuiRun run(d);
    ASSERT_NE(t::wait_for_dialog(900), nullptr);
    EXPECT_TRUE(c.act(d));
    ASSERT_TRUE(run.wait_done());
    EXPECT_EQ(run.result(), c.result);
    EXPECT_FALSE(d.is_open());
    EXPECT_EQ(t::find_dialog(900), nullptr);
  }
}

// Overriding the cancel path: Escape and the close box go through on_cancel,
// and a handler bound to button 2 replaces it for the button and for Escape.
TEST(DialogHandlers, CancelCanBeOverridden) {
  class Stubborn : public Dialog {
   public:
    Stubborn() : Dialog(sample_table) {}
    std::atomic<int> cancels{0};

   protected:
    void on_cancel() override { ++cancels; }
  };
  Stubborn d;
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(900), nullptr);
  t::press_escape(d);
  t::click_close_box(d);
  t::click(d, id_cancel);
  EXPECT_TRUE(t::wait_until([&] { return d.cancels == 3; }));
  EXPECT_FALSE(run.done());
  d.end_dialog(7);
  ASSERT_TRUE(run.wait_done());
  EXPECT_EQ(run.result(), 7);
}

// A worker's run that ends while a handler of the dialog still runs on the
// GUI thread (a save waiting for its writer, say) returns only once that
// handler has returned: the worker may then destroy the dialog safely.
TEST(DialogLifetime, AWorkerRunReturnsAfterTheHandlerThatEndedIt) {
  std::atomic<bool> release{false}, handler_returned{false};
  class EndsInAHandler : public Dialog {
   public:
    EndsInAHandler(std::atomic<bool>& release, std::atomic<bool>& returned) : Dialog(sample_table) {
      bind(Event::click, 22, [this, &release, &returned] {
        end_dialog(5);
        wait_serving([&] { return release.load(); });
        returned = true;
      });
    }
  };
  EndsInAHandler d(release, handler_returned);
  std::atomic<int> result{-1};
  std::thread worker([&] { result = d.run_modal(); });
  ASSERT_NE(t::wait_for_dialog(900), nullptr);
  t::click(d, 22);
  ASSERT_TRUE(t::wait_until([&] { return !d.is_open(); })) << "the window goes at once";
  t::flush_gui();
  EXPECT_EQ(result.load(), -1) << "the run returned under its handler";
  release = true;
  worker.join();
  EXPECT_TRUE(handler_returned.load());
  EXPECT_EQ(result.load(), 5);
}

TEST(DialogLifetime, EndInInitAndReopening) {
  class EndsAtOnce : public Dialog {
   public:
    EndsAtOnce() : Dialog(sample_table) {}

   protected:
    bool on_init_dialog() override {
      end_dialog(42);
      return true;
    }
  };
  EndsAtOnce quick;
  EXPECT_EQ(quick.run_modal(), 42);  // from this (worker) thread
  GuiRun run(quick);
  ASSERT_TRUE(run.wait_done());
  EXPECT_EQ(run.result(), 42);

  // A dialog can be run again; each run builds a fresh window.
  Sample again;
  for (int round = 0; round < 2; ++round) {
    GuiRun r(again);
    ASSERT_NE(t::wait_for_dialog(900), nullptr);
    EXPECT_EQ(again.control(11).text(), L"start");
    again.control(11).set_text(L"changed");
    t::click(again, id_ok);
    ASSERT_TRUE(r.wait_done());
  }
  EXPECT_EQ(again.inits(), 2);
  // Closed: setters do nothing, getters are empty, ending does nothing.
  again.control(11).set_text(L"x");
  EXPECT_EQ(again.control(11).text(), L"");
  again.end_dialog(id_ok);
  EXPECT_FALSE(again.is_open());
}

TEST(DialogWindow, ShowEnableMoveAndCaption) {
  Sample d;
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(900), nullptr);
  EXPECT_TRUE(d.is_visible());
  d.show(false);
  EXPECT_FALSE(d.is_visible());
  d.show();
  EXPECT_TRUE(d.is_visible());
  d.enable(false);
  EXPECT_FALSE(d.is_enabled());
  EXPECT_FALSE(t::click(d, 22));  // a disabled window takes no input
  d.enable();
  EXPECT_TRUE(d.is_enabled());
  d.move({40, 50, 500, 400});
  EXPECT_TRUE(t::wait_until([&] {
    const Rect r = d.rect();
    return r.x == 40 && r.y == 50 && r.width == 500;
  }));
  d.set_caption(L"Renamed");
  EXPECT_EQ(d.caption(), L"Renamed");
  d.set_icon(141);
  d.focus();
  t::flush_gui();
}

TEST(DialogPages, TabControlHoldsChildPages) {
  class Page : public Dialog {
   public:
    Page(const resources::DialogTemplate& table, Dialog* owner) : Dialog(table, owner) {
      bind(Event::click, 1004, [this] { ++clicks; });
    }
    std::atomic<int> clicks{0};
    std::atomic<int> inits{0};

   protected:
    bool on_init_dialog() override {
      ++inits;
      return true;
    }
  };
  class Main : public Dialog {
   public:
    Main() : Dialog(resources::dialog_129()), configuration(resources::dialog_105(), this),
             option(resources::dialog_130(), this) {
      bind(Event::tab_change, 1001, [this] { ++tab_changes; });
    }
    Page configuration;
    Page option;
    std::atomic<int> tab_changes{0};

   protected:
    bool on_init_dialog() override {
      control(1001).add_page(configuration, L"Configuration");
      control(1001).add_page(option, L"Option");
      return true;
    }
  };
  Main w;
  GuiRun run(w);
  ASSERT_NE(t::wait_for_dialog(129), nullptr);
  EXPECT_EQ(w.control(1001).page_count(), 2);
  EXPECT_EQ(w.control(1001).selected_page(), 0);
  EXPECT_EQ(w.configuration.inits, 1);
  EXPECT_EQ(t::find_dialog(105), &w.configuration);
  EXPECT_EQ(w.option.control(1048).text(), L"May going on tasks");
  EXPECT_TRUE(t::click(w.configuration, 1004));
  EXPECT_TRUE(t::wait_until([&] { return w.configuration.clicks == 1; }));

  EXPECT_TRUE(t::select_tab(w, 1001, 1));
  EXPECT_TRUE(t::wait_until([&] { return w.tab_changes == 1; }));
  EXPECT_EQ(w.control(1001).selected_page(), 1);
  w.control(1001).select_page(0);  // programmatic: no event
  EXPECT_EQ(w.control(1001).selected_page(), 0);
  t::flush_gui();
  EXPECT_EQ(w.tab_changes, 1);

  // Closing the main window closes its pages.
  t::click(w, 2);
  ASSERT_TRUE(run.wait_done());
  EXPECT_FALSE(w.configuration.is_open());
  EXPECT_EQ(w.configuration.control(1002).text(), L"");
}

}  // namespace
}  // namespace plenwick::ui

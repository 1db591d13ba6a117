/*
 * Drives the schedule editor dialog the way a user would, by typing, selecting and clicking, and
 * then compares its boxes, its message boxes, the schedule in memory and the files it writes with
 * what is expected. EditorTest holds the map and the dialog opened on it, and its helpers flush
 * the GUI after an action so that the following checks see its effect. EditorSaveTest adds a
 * temporary folder and the question asked on leaving. Answers for a file chooser are queued before
 * the click that opens it. Because saving runs on a writer thread, those tests wait for a visible
 * result instead of relying on the flush alone.
 */
#include "editor/schedule_editor_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dialog_fixture.h"
#include "model/editing.h"
#include "model/minute_clock.h"
#include "model/schedule_file.h"
#include "base/text_codec.h"
#include "resources/schedule_editor_table.h"

namespace plenwick {
namespace {

namespace t = ui::testing;
namespace ids = resources::dialog132;
using Editor = Schedule::Phan_len_lich_cac_viec_dialog;
using test_support::items;
using test_support::read_file;
using test_support::task_names;
using test_support::TempDir;
using test_support::write_file;

// Tests fill `map_` first and then call open(), since the other helpers reach the dialog through
// `editor_`, which is null until then.
class EditorTest : public ::testing::Test {
 protected:
  // Opens the editor on `map_`, with a short announcement time.
  void open() {
    // A test may call open() again: the new dialog works on the same `map_`, so edits made through
    // the earlier one are still there.
    editor_ = std::make_unique<test_support::OpenDialog<Editor>>(map_);
    (*editor_)->set_announcement_time(std::chrono::milliseconds(400));
    (*editor_)->set_clock(fixed_local_time(2014, 3, 1, 10, 0));
    // A failed ASSERT returns from this helper only; the calling test goes on to its next
    // statement.
    ASSERT_TRUE(editor_->open());
  }
  Editor& dialog() { return **editor_; }
  std::wstring text(int id) { return dialog().control(id).text(); }

  // The flush lets calls queued by the click finish, so a caller can check the boxes straight
  // away.
  void click(int id) {
    t::click(dialog(), id);
    t::flush_gui();
  }
  // "Save" waits for its writer thread while the GUI thread goes on serving
  // queued calls, so the end of the click is awaited by what it leaves behind.
  void save_and_wait(const std::function<bool()>& done) {
    // The click is not followed by an immediate check: `done` must describe something the save
    // leaves behind, such as a file or a message box. If it never comes true the expectation
    // fails, but the test continues.
    t::click(dialog(), ids::id_save);
    EXPECT_TRUE(t::wait_until(done));
    t::flush_gui();
  }
  void type(int id, const std::wstring& s) {
    t::type_text(dialog(), id, s);
    t::flush_gui();
  }
  // Selects the named entry of a task box (the boxes must be filled).
  void choose(int id, const std::wstring& name) {
    // The index is looked up at the moment of choosing, because the position of a name depends on
    // the sorting of the box. A missing name gives a negative index and ends the helper before
    // anything is selected.
    const int index = dialog().control(id).find_exact(name);
    ASSERT_GE(index, 0) << "no entry for the name";
    t::select_item(dialog(), id, index);
    t::flush_gui();
  }
  std::vector<std::wstring> delay_boxes() { return {text(ids::id_days), text(ids::id_hours), text(ids::id_minutes)}; }
  // Goes through the boxes as a user would. The names come before the delay because choosing a
  // pair rewrites the three delay boxes, which would overwrite numbers entered earlier.
  void link(const std::wstring& first, const std::wstring& next, const std::wstring& d, const std::wstring& h,
            const std::wstring& m) {
    type(ids::id_first_task, first);
    type(ids::id_next_task, next);
    type(ids::id_days, d);
    type(ids::id_hours, h);
    type(ids::id_minutes, m);
    click(ids::id_link);
  }
  // Distinguishes a missing link, nullopt, from a link of 0 minutes. The map stays locked while
  // the found relation is read, and the minutes are copied out, so no pointer into the map
  // outlives the lock.
  std::optional<int32_t> link_minutes(const std::string& first, const std::string& next) {
    auto guard = map_.lock();
    const BasicRelation* r = find_link(map_, first, next);
    return r ? std::optional<int32_t>(r->minutes) : std::nullopt;
  }
  int link_count() { return map_.relations.count.load(); }
  static int link_count_of(const ScheduleMap& map) { return map.relations.count.load(); }

  // Puts a task straight into the map, past the dialog and its check of names, and leaves the
  // boxes as they are until they are refreshed.
  void add(const std::string& name) {
    auto guard = map_.lock();
    add_task(map_.tasks, name);
  }

  // Declared before `editor_` so that it is destroyed after it: the dialog works on this map for
  // as long as it exists.
  ScheduleMap map_;
  std::unique_ptr<test_support::OpenDialog<Editor>> editor_;
};

TEST_F(EditorTest, OpensWithEmptyBoxesAndUpdateFillsThemSorted) {
  // Added out of order and in mixed case, so the sorted boxes cannot simply repeat the order of
  // the list.
  for (const char* name : {"wash", "Dry", "iron", "Alpha"}) add(name);
  map_.tasks.beginning_year = 2012;
  open();
  EXPECT_EQ(dialog().caption(), L"Create schedule");
  EXPECT_TRUE(items(dialog(), ids::id_first_task).empty());
  EXPECT_EQ(text(ids::id_year), L"");
  EXPECT_EQ(text(ids::id_announcement), L"Annoucement");
  EXPECT_EQ(t::message_boxes().size(), 0u);  // the refresh's own write of the year box tells nothing

  click(ids::id_update);
  const std::vector<std::wstring> sorted = {L"Alpha", L"Dry", L"iron", L"wash"};
  const auto shown = items(dialog(), ids::id_first_task);
  // The two checks share the work: the sets compare which names are shown, and is_sorted compares
  // neighbours with case folded. A set hides duplicates, which is why the number of entries is
  // checked after the second refresh.
  EXPECT_EQ(std::set<std::wstring>(shown.begin(), shown.end()), std::set<std::wstring>(sorted.begin(), sorted.end()));
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](auto& a, auto& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](wchar_t x, wchar_t y) { return std::towlower(x) < std::towlower(y); });
  }));
  // Both boxes must list the same names in the same order.
  EXPECT_EQ(items(dialog(), ids::id_next_task), shown);
  EXPECT_EQ(text(ids::id_year), L"2012");
  EXPECT_EQ(t::message_boxes().size(), 0u);

  click(ids::id_update);  // a second refresh does not double the entries
  EXPECT_EQ(items(dialog(), ids::id_first_task).size(), 4u);
}

TEST_F(EditorTest, TaskCaptionFollowsTheTypedName) {
  add("Lunch");
  // A task with an empty name is a real task here, which is why the empty box in the table below
  // gives "Remove".
  add("");
  open();
  struct Case {
    const wchar_t* typed;
    const wchar_t* caption;
  };
  // The match is exact: "lunch" differs in case, "Lunch " has a trailing space and "Lunc" is only
  // a prefix, so these three still offer "Add".
  const Case cases[] = {{L"Lunch", L"Remove"}, {L"lunch", L"Add"}, {L"Lunch ", L"Add"},
                        {L"Lunc", L"Add"},     {L"", L"Remove"},   {L"Dinner", L"Add"}};
  for (const Case& c : cases) {
    type(ids::id_task_name, c.typed);
    EXPECT_EQ(text(ids::id_task), c.caption) << "typed \"" << c.typed << "\"";
  }
}

TEST_F(EditorTest, TaskRemovesAnExistingTaskWithItsLinks) {
  for (const char* name : {"Breakfast", "Lunch", "Dinner"}) add(name);
  set_link(map_, "Breakfast", "Lunch", 240);
  set_link(map_, "Lunch", "Dinner", 360);
  // This link does not touch Lunch, so it must survive the removal with its own 600 minutes, while
  // the other two go along with the task.
  set_link(map_, "Breakfast", "Dinner", 600);
  open();
  type(ids::id_task_name, L"Lunch");
  ASSERT_EQ(text(ids::id_task), L"Remove");
  click(ids::id_task);
  EXPECT_EQ(task_names(map_), (std::vector<std::string>{"Breakfast", "Dinner"}));
  EXPECT_EQ(link_count(), 1);
  EXPECT_EQ(link_minutes("Breakfast", "Dinner"), 600);
  EXPECT_EQ(text(ids::id_task_name), L"");
  EXPECT_EQ(text(ids::id_task), L"Add");
  // The click on "Task" refills the boxes by itself; "Update" was never pressed in this test.
  EXPECT_EQ(items(dialog(), ids::id_first_task), (std::vector<std::wstring>{L"Breakfast", L"Dinner"}));
}

TEST_F(EditorTest, TaskAddsAMissingTaskAtTheEndAndEmptyNamesToggle) {
  add("Breakfast");
  open();
  type(ids::id_task_name, L"Lunch");
  click(ids::id_task);
  EXPECT_EQ(task_names(map_), (std::vector<std::string>{"Breakfast", "Lunch"}));
  // The name box is emptied after a successful add. With no task of empty name in the map, the
  // button would then offer "Add".
  EXPECT_EQ(text(ids::id_task_name), L"");
  EXPECT_EQ(items(dialog(), ids::id_next_task), (std::vector<std::wstring>{L"Breakfast", L"Lunch"}));

  type(ids::id_task_name, L"");
  click(ids::id_task);  // adds the task of empty name
  EXPECT_EQ(task_names(map_), (std::vector<std::string>{"Breakfast", "Lunch", ""}));
  // The name box is still empty and now matches the task just added, so the caption turns to
  // "Remove" without further typing.
  EXPECT_EQ(text(ids::id_task), L"Remove");
  click(ids::id_task);  // and removes it again
  EXPECT_EQ(task_names(map_), (std::vector<std::string>{"Breakfast", "Lunch"}));
  EXPECT_EQ(text(ids::id_task), L"Add");
}

// Names as the user types them, and the UTF-8 bytes the schedule holds.
struct TypedName {
  const wchar_t* typed;
  std::string bytes;
};
// The samples cover characters of two, three and four UTF-8 bytes. "(" is refused in names and has
// the code 0x28, so a check that looked at just the low byte of U+0428 would wrongly refuse the
// third name.
const TypedName sample_names[] = {
    {L"Caf\u00E9", "Caf\xC3\xA9"},
    {L"\u041F\u0440\u0438\u0432\u0435\u0442", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // Привет
    {L"\u0428\u043A\u0430\u0444", "\xD0\xA8\xD0\xBA\xD0\xB0\xD1\x84"},  // Шкаф, whose low byte is "("
    {L"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},                    // 日本
    {L"tea \U0001F600", "tea \xF0\x9F\x98\x80"},
};

TEST_F(EditorTest, NamesBeyondLatin1AreStoredAsUtf8AndShownAgain) {
  open();
  std::vector<std::string> stored;
  for (const TypedName& n : sample_names) {
    type(ids::id_task_name, n.typed);
    EXPECT_EQ(text(ids::id_task), L"Add") << n.bytes;
    click(ids::id_task);
    stored.push_back(n.bytes);
    // Adding clears the name box, so the name is typed a second time to look up the stored bytes.
    type(ids::id_task_name, n.typed);
    EXPECT_EQ(text(ids::id_task), L"Remove") << n.bytes;  // the lookup matches what the user sees
  }
  EXPECT_EQ(task_names(map_), stored);
  EXPECT_TRUE(t::message_boxes().empty()) << "no name was refused";
  const auto shown = items(dialog(), ids::id_first_task);
  for (const TypedName& n : sample_names)
    EXPECT_NE(std::find(shown.begin(), shown.end(), n.typed), shown.end()) << n.bytes;
}

TEST_F(EditorTest, ChoosingAPairShowsTheDelayOfItsLink) {
  for (const char* name : {"A", "B", "C", "D"}) add(name);
  // 1530 minutes are 1 day (1440), 1 hour (60) and 30 minutes, the three numbers expected in the
  // delay boxes below.
  set_link(map_, "A", "B", 1530);
  // A link that exists but has no delay; its boxes look the same as those of a pair without a
  // link.
  set_link(map_, "C", "D", 0);
  open();
  click(ids::id_update);

  type(ids::id_first_task, L"A");
  choose(ids::id_next_task, L"B");
  EXPECT_EQ(delay_boxes(), (std::vector<std::wstring>{L"1", L"1", L"30"}));
  EXPECT_EQ(text(ids::id_announcement), L"Annoucement");  // a change of "Next Task" says nothing

  type(ids::id_next_task, L"B");
  // The same pair is completed from the other side. The delay is filled in again, but a change of
  // "First Task" also announces the existing link.
  choose(ids::id_first_task, L"A");
  EXPECT_EQ(delay_boxes(), (std::vector<std::wstring>{L"1", L"1", L"30"}));
  EXPECT_EQ(text(ids::id_announcement), L"The link is made already ! .");
  // The announcement disappears by itself after the 400 milliseconds set in open(). Waiting for
  // that also gives the cases below an empty line to start from.
  EXPECT_TRUE(t::wait_until([&] { return text(ids::id_announcement).empty(); }));

  struct Case {
    const wchar_t* first;
    const wchar_t* next;
  };
  // The reversed pair, a link of 0 minutes and a pair without link all show zeros.
  for (const Case& c : {Case{L"B", L"A"}, Case{L"C", L"D"}, Case{L"A", L"C"}}) {
    // A value other than zero is put in first, so the zeros expected afterwards must have been
    // written by the choice and cannot be left from the case before.
    type(ids::id_days, L"9");
    type(ids::id_next_task, c.next);
    choose(ids::id_first_task, c.first);
    EXPECT_EQ(delay_boxes(), (std::vector<std::wstring>{L"0", L"0", L"0"})) << c.first << " " << c.next;
    EXPECT_EQ(text(ids::id_announcement), L"");
  }

  // An empty partner box stops after the zeros.
  type(ids::id_first_task, L"");
  choose(ids::id_next_task, L"B");
  EXPECT_EQ(delay_boxes(), (std::vector<std::wstring>{L"0", L"0", L"0"}));
}

TEST_F(EditorTest, LinkSumsDaysHoursAndMinutes) {
  add("A");
  add("B");
  open();
  struct Case {
    const wchar_t *d, *h, *m;
    std::optional<int32_t> minutes;  // nullopt: no link made
  };
  // Larger parts are carried over, not refused: 1 day and 30 hours give 1440 + 1800 = 3240
  // minutes, and 90 minutes stay 90. A leading space is accepted. An empty, negative or
  // non-numeric part makes no link, and does so without a message box.
  const Case cases[] = {
      {L"0", L"0", L"45", 45},     {L"1", L"30", L"0", 3240}, {L"1", L"1", L"30", 1530},
      {L"0", L"0", L"90", 90},     {L" 2", L"0", L"0", 2880}, {L"0", L"0", L"0", 0},
      {L"", L"0", L"0", std::nullopt}, {L"0", L"-1", L"0", std::nullopt}, {L"0", L"0", L"x", std::nullopt},
  };
  for (const Case& c : cases) {
    // Starts each case without links; otherwise a refused delay would find the link made by an
    // earlier case.
    map_.relations.clear();
    link(L"A", L"B", c.d, c.h, c.m);
    EXPECT_EQ(link_minutes("A", "B"), c.minutes) << c.d << "|" << c.h << "|" << c.m;
  }
  EXPECT_EQ(t::message_boxes().size(), 0u);

  // Setting the delay of an existing link keeps one link.
  map_.relations.clear();
  // The second call finds the link of 5 minutes and changes it to 7, so the count stays at 1. The
  // confirmation is the same as for a new link.
  link(L"A", L"B", L"0", L"0", L"5");
  link(L"A", L"B", L"0", L"0", L"7");
  EXPECT_EQ(link_count(), 1);
  EXPECT_EQ(link_minutes("A", "B"), 7);
  EXPECT_EQ(text(ids::id_announcement), L"The link has just created");
  EXPECT_TRUE(t::wait_until([&] { return text(ids::id_announcement).empty(); }));
}

TEST_F(EditorTest, LinkRefusesADelayBeyondThirtyTwoBits) {
  add("A");
  add("B");
  open();
  // 1491309 days are 2147484960 minutes, 1313 more than a signed 32-bit number holds. The delay is
  // refused with a message and no link is made.
  link(L"A", L"B", L"1491309", L"0", L"0");
  EXPECT_EQ(link_count(), 0);
  ASSERT_EQ(t::message_boxes().size(), 1u);
  EXPECT_EQ(t::message_boxes()[0].text, ids::text_delay_too_long);
  EXPECT_EQ(t::message_boxes()[0].title, L"Plenwick");

  // 1491308 days are 2147483520 minutes; 2 hours and 7 minutes add 127 and reach the limit
  // exactly.
  link(L"A", L"B", L"1491308", L"2", L"7");  // 2147483647, the largest delay
  EXPECT_EQ(link_minutes("A", "B"), 2147483647);
}

TEST_F(EditorTest, LinkCreatesMissingTasksNextFirstAndListsThemAfterUpdate) {
  add("A");
  open();
  // Neither task exists, so both are created, Y before X. The next call finds A and creates Z
  // alone, which gives the list order A, Y, X, Z.
  link(L"X", L"Y", L"0", L"0", L"10");
  link(L"A", L"Z", L"0", L"0", L"20");
  link(L"A", L"A", L"0", L"0", L"30");  // passed on unchanged
  EXPECT_EQ(task_names(map_), (std::vector<std::string>{"A", "Y", "X", "Z"}));
  EXPECT_EQ(link_minutes("X", "Y"), 10);
  EXPECT_EQ(link_minutes("A", "Z"), 20);
  EXPECT_EQ(link_minutes("A", "A"), 30);
  // "Link" adds tasks to the map but does not refill the boxes, which have been empty since the
  // dialog opened; "Update" brings them in, sorted.
  EXPECT_TRUE(items(dialog(), ids::id_first_task).empty());
  click(ids::id_update);
  EXPECT_EQ(items(dialog(), ids::id_first_task), (std::vector<std::wstring>{L"A", L"X", L"Y", L"Z"}));
}

TEST_F(EditorTest, NamesAFileCannotHoldAreRefusedButCanStillBeRemoved) {
  // Added directly to the map, since the dialog would refuse the parentheses. It stands for a
  // schedule that already holds such a name.
  add("old(name)");
  open();
  // Parentheses, braces, commas and line ends separate the parts of a schedule file, as in
  // "(A,B)={90}", so a name containing one could not be read back.
  for (const wchar_t* bad : {L"a(b", L"a)b", L"a,b", L"a{b", L"a}b", L"a\nb", L"a\rb"}) {
    type(ids::id_task_name, bad);
    click(ids::id_task);
    EXPECT_EQ(text(ids::id_task_name), bad);  // kept for correcting
  }
  link(L"new,one", L"old(name)", L"0", L"0", L"5");
  // The valid name "fine" is not created either: both names are checked before a task is added, so
  // a refused link leaves the map as it was.
  link(L"fine", L"new}", L"0", L"0", L"5");
  EXPECT_EQ(task_names(map_), std::vector<std::string>{"old(name)"});
  EXPECT_EQ(link_count(), 0);
  const auto boxes = t::message_boxes();
  // Seven refused names from the loop and two refused links, one message for each.
  ASSERT_EQ(boxes.size(), 9u);
  for (const auto& box : boxes) EXPECT_EQ(box.text, ids::text_forbidden_name);

  // Linking to an existing task of such a name creates no task and is allowed.
  link(L"fine", L"old(name)", L"0", L"0", L"5");
  EXPECT_EQ(link_minutes("fine", "old(name)"), 5);

  type(ids::id_task_name, L"old(name)");
  EXPECT_EQ(text(ids::id_task), L"Remove");
  // Removing the task also removes the link from "fine", while "fine" itself stays although the
  // link had created it.
  click(ids::id_task);
  EXPECT_EQ(task_names(map_), std::vector<std::string>{"fine"});
  EXPECT_EQ(link_count(), 0);
  EXPECT_EQ(t::message_boxes().size(), 9u);
}

TEST_F(EditorTest, YearKeystrokesStoreEachPrefixAndTellTheDays) {
  // The present time is 1 March 2014, 10:00.
  open();
  // Each call stands for the box after one more digit. Every prefix is a valid year and is stored
  // at once, so four messages appear, one per prefix.
  for (const wchar_t* typed : {L"2", L"20", L"201", L"2012"}) type(ids::id_year, typed);
  EXPECT_EQ(map_.tasks.beginning_year.load(), 2012);
  const auto boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    const int year = i == 0 ? 2 : i == 1 ? 20 : 201;
    // The day counts for the years 2, 20 and 201 are computed with the same clock function on a
    // separate map, so `map_` keeps the year the dialog stored. The division by 1440 turns minutes
    // into days and the cast drops the fraction.
    ScheduleMap probe;
    probe.tasks.beginning_year = year;
    const long long days = static_cast<long long>(minute_clock(probe, fixed_local_time(2014, 3, 1, 10, 0)) / 1440);
    EXPECT_EQ(boxes[i].text, L"Number of days upto now are " + std::to_wstring(days) + L" days ");
  }
  // 2012 and 2013 (366 + 365 days), then 58 days of 2014 (1 March has day index 59).
  EXPECT_EQ(boxes[3].text, L"Number of days upto now are 789 days ");
  EXPECT_EQ(boxes[3].title, L"Plenwick");
}

TEST_F(EditorTest, YearMessageRules) {
  struct Case {
    const wchar_t* typed;
    int month, day, hour;          // of 2014
    int32_t stored;                // beginning year afterwards
    const wchar_t* message;        // nullptr: none
  };
  // The clock runs one day behind the calendar: 2 January at 10:00 is minute 600, hence day 0, and
  // 4 January is minute 3480, hence day 2. Fractions are cut toward zero, so -840 minutes also
  // give 0. The values -1, 0 and 1 use the singular wording, while 2 and more use the plural.
  const Case cases[] = {
      {L"2014", 1, 2, 10, 2014, L"Number of day  upto now is 0 day "},
      {L"2014", 1, 3, 10, 2014, L"Number of day  upto now is 1 day "},
      {L"2014", 1, 4, 10, 2014, L"Number of days upto now are 2 days "},
      {L"2014", 1, 1, 10, 2014, L"Number of day  upto now is 0 day "},  // -840 minutes
      {L"2014", 1, 1, 0, 2014, L"Number of day  upto now is -1 day "},  // -1440 minutes
      {L"2015", 3, 1, 10, 2015, nullptr},   // after the present year: stored, nothing said
      {L"  2013", 1, 1, 10, 2013, L"Number of days upto now are 364 days "},
      {L"20x", 3, 1, 10, 1999, nullptr},    // not a number: ignored
      {L"", 3, 1, 10, 1999, nullptr},
      {L"-5", 3, 1, 10, 1999, nullptr},
  };
  open();
  for (const Case& c : cases) {
    // Drops the messages recorded so far, so that the count below belongs to this case alone.
    t::reset();
    // A year that none of the cases types. If it is still there afterwards, the input was ignored
    // and not stored.
    map_.tasks.beginning_year = 1999;
    // The clock is set before typing because the message is worked out during the keystroke.
    dialog().set_clock(fixed_local_time(2014, c.month, c.day, c.hour, 0));
    type(ids::id_year, c.typed);
    EXPECT_EQ(map_.tasks.beginning_year.load(), c.stored) << c.typed;
    const auto boxes = t::message_boxes();
    if (!c.message) {
      EXPECT_TRUE(boxes.empty()) << c.typed;
    } else {
      ASSERT_EQ(boxes.size(), 1u) << c.typed;
      EXPECT_EQ(boxes[0].text, c.message) << c.typed;
    }
  }
}

class EditorSaveTest : public EditorTest {
 protected:
  TempDir dir_;

  // Escape with edits not saved: the question, answered with button `answer`.
  void escape_and_answer(int answer) {
    // `answer` is 0 for Save, 1 for Discard and 2 for Cancel. The helper returns once the question
    // has closed; whether the editor has ended too is left to the caller, as that depends on the
    // answer and on the save.
    ASSERT_TRUE(t::press_escape(dialog()));
    ui::Dialog* question = t::wait_for_dialog(ui::question_box_template_id);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->control(ui::question_button_id(0)).text(), L"Save");
    EXPECT_EQ(question->control(ui::question_button_id(1)).text(), L"Discard");
    EXPECT_EQ(question->control(ui::question_button_id(2)).text(), L"Cancel");
    ASSERT_TRUE(t::click(*question, ui::question_button_id(answer)));
    ASSERT_TRUE(t::wait_until([&] { return !question_open(); }));
    t::flush_gui();
  }
  // Looks without waiting, so it can show that no question appeared as well as serve as a
  // condition to wait on.
  static bool question_open() { return t::find_dialog(ui::question_box_template_id) != nullptr; }
};

// Escape and the close box end the editor at once while nothing has changed;
// with edits not saved they ask first, and only Save or Discard end it.
TEST_F(EditorSaveTest, EscapeAsksBeforeUnsavedEditsAreLost) {
  add("A");
  open();
  ASSERT_TRUE(t::press_escape(dialog()));
  EXPECT_TRUE(t::wait_until([&] { return !editor_->running(); }));
  EXPECT_FALSE(question_open());
  // Leaving by Escape gives the cancel result.
  EXPECT_EQ(editor_->close(), ui::id_cancel);

  // Cancel keeps editing; the close box asks the same; Discard ends the
  // editor, whose edits stay in the schedule in memory, unsaved.
  open();
  // Adding B through the dialog is what counts as an unsaved edit here; without it Escape would
  // end the editor as above.
  type(ids::id_task_name, L"B");
  click(ids::id_task);
  escape_and_answer(2);
  EXPECT_TRUE(editor_->running());
  ASSERT_TRUE(t::click_close_box(dialog()));
  ui::Dialog* question = t::wait_for_dialog(ui::question_box_template_id);
  ASSERT_NE(question, nullptr);
  ASSERT_TRUE(t::click(*question, ui::question_button_id(1)));
  EXPECT_TRUE(t::wait_until([&] { return !editor_->running(); }));
  EXPECT_EQ(task_names(map_), (std::vector<std::string>{"A", "B"}));

  // Save with the chooser cancelled keeps the editor open; a save that
  // writes the file ends it.
  open();
  link(L"A", L"B", L"0", L"1", L"0");
  // Chooser answers are queued before Save is pressed in the question, because the chooser opens
  // during that click. A cancelled chooser means nothing was written, so the editor must not
  // close.
  t::cancel_next_file_chooser();
  escape_and_answer(0);
  EXPECT_TRUE(editor_->running());
  t::answer_next_file_chooser(dir_.wfile("kept.schl"));
  escape_and_answer(0);
  EXPECT_TRUE(t::wait_until([&] { return !editor_->running(); }));
  EXPECT_TRUE(std::filesystem::exists(dir_.file("kept.schl")));

  // Once saved, nothing is left to ask about; a year typed is an edit.
  open();
  t::answer_next_file_chooser(dir_.wfile("again.schl"));
  type(ids::id_year, L"2020");
  escape_and_answer(0);
  EXPECT_TRUE(t::wait_until([&] { return !editor_->running(); }));
  // The year is the first line of a schedule file, so finding "2020" with its line end shows that
  // the typed year was saved.
  EXPECT_NE(read_file(dir_.file("again.schl")).find("2020\n"), std::string::npos);
}

TEST_F(EditorSaveTest, WritesTheHeldScheduleInListOrder) {
  // Tasks A and B come from a file; C is added by "Task"; "Link" creates Y and X.
  write_file(dir_.file("start.schl"), "2012\nmap configuration\nBasic Element:\nA(0,0)\nB(0,0)\nBasic Relation:\n(A,B)={90}");
  std::unique_ptr<ScheduleMap> loaded = load_schedule(dir_.file("start.schl"));
  // Opened by hand because open() uses `map_`, while this test edits the loaded schedule.
  editor_ = std::make_unique<test_support::OpenDialog<Editor>>(*loaded);
  (*editor_)->set_announcement_time(std::chrono::seconds(30));
  ASSERT_TRUE(editor_->open());
  type(ids::id_task_name, L"C");
  click(ids::id_task);
  link(L"X", L"Y", L"0", L"1", L"0");
  // A and B are linked already, so the delay changes from 90 to 120 and the link keeps its place
  // ahead of the newer (X,Y).
  link(L"A", L"B", L"0", L"2", L"0");
  t::answer_next_file_chooser(dir_.wfile("plan.schl"));
  save_and_wait([&] { return std::filesystem::exists(dir_.file("plan.schl")); });
  EXPECT_EQ(read_file(dir_.file("plan.schl")),
            "2012\nmap configuration\nBasic Element:\nA(0,0)\nB(0,0)\nC(0,0)\nY(0,0)\nX(0,0)\n"
            "Basic Relation:\n(A,B)={120}\n(X,Y)={60}");
  EXPECT_EQ(loaded->save_path, dir_.file("plan.schl"));
  EXPECT_TRUE(t::message_boxes().empty());
  // The line says where, for as long as a link's confirmation shows.
  EXPECT_TRUE(t::wait_until([&] { return text(ids::id_announcement) == L"Saved in " + dir_.wfile("plan.schl"); }));
  // `loaded` is a local variable and would be destroyed before the fixture's `editor_`. The dialog
  // is closed first so that it does not outlive its map.
  editor_.reset();
}

TEST_F(EditorSaveTest, ChooserComesBackUntilTheExtensionIsSchlAndCancelLeavesSave) {
  add("A");
  open();
  struct Case {
    std::vector<std::string> answers;  // "" cancels
    int choosers;
    const char* written;  // file that must exist afterwards, nullptr: none
  };
  // The extension is compared with its case, so "plan.SCHL" brings the chooser back, and only the
  // last extension counts: "dotted.schl.bak" is refused and "dotted.bak.schl" taken. Cancelling
  // ends the save at any round, without a file.
  const Case cases[] = {
      {{"plan.txt", "plan.SCHL", "plan.schl"}, 3, "plan.schl"},
      {{""}, 1, nullptr},
      {{"other.txt", ""}, 2, nullptr},
      {{"dotted.schl.bak", "dotted.bak.schl"}, 2, "dotted.bak.schl"},
      {{"no_dot"}, 1, "no_dot.schl"},  // a name without an extension gets ".schl"
  };
  for (const Case& c : cases) {
    // Sets the number of opened choosers back to zero, since the table gives the count for a
    // single save.
    t::reset();
    for (const std::string& a : c.answers) {
      if (a.empty()) t::cancel_next_file_chooser();
      else t::answer_next_file_chooser(dir_.wfile(a));
    }
    save_and_wait([&] {
      // Both conditions are needed: the last chooser has opened before its answer is written to a
      // file, so the count alone could end the wait too early.
      return t::file_choosers_opened() == c.choosers &&
             (!c.written || std::filesystem::exists(dir_.file(c.written)));
    });
    EXPECT_EQ(t::file_choosers_opened(), c.choosers);
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_.file(""))) files += e.is_regular_file();
    if (c.written) {
      EXPECT_TRUE(std::filesystem::exists(dir_.file(c.written))) << c.written;
      // Leaves the folder empty again, so that a case expecting no file can simply count what is
      // there.
      EXPECT_TRUE(std::filesystem::remove(dir_.file(c.written)));
    } else {
      EXPECT_EQ(files, 0u);
    }
  }
  EXPECT_TRUE(editor_->running());
}

TEST_F(EditorSaveTest, EnterSavesThroughTheDefaultButton) {
  add("A");
  open();
  // Cancelling keeps the test free of files; that the chooser opened once is enough to show that
  // Enter reached "Save".
  t::cancel_next_file_chooser();
  dialog().control(ids::id_task_name).focus();  // Enter in the name box, no push button focused
  // The key goes to whichever control has the focus, so it is pressed only after the name box has
  // really received it.
  ASSERT_TRUE(t::wait_until([&] { return dialog().control(ids::id_task_name).has_focus(); }));
  EXPECT_TRUE(t::press_enter(dialog()));
  EXPECT_TRUE(t::wait_until([] { return t::file_choosers_opened() == 1; }));
  EXPECT_TRUE(editor_->running());
}

TEST_F(EditorSaveTest, AFailedSaveSaysWhereAndWhyAndKeepsWhatIsThere) {
  add("A");
  open();
  // Two targets that cannot be written: a path that goes through an ordinary file as if it were a
  // folder, and a name already taken by a folder. That folder holds a file, so any loss of its
  // content would show at the end.
  write_file(dir_.file("not_a_folder"), "x");
  std::filesystem::create_directory(dir_.file("taken.schl"));
  write_file(dir_.file("taken.schl/inside"), "kept");
  for (const std::string& target : {std::string("not_a_folder/plan.schl"), std::string("taken.schl")}) {
    t::reset();
    t::answer_next_file_chooser(dir_.wfile(target));
    save_and_wait([] { return t::message_boxes().size() == 1; });
    const auto boxes = t::message_boxes();
    ASSERT_EQ(boxes.size(), 1u) << target;
    // Only the beginning of the message is fixed, the text and the full path. The reason after it
    // comes from the failure, so it just has to be present.
    const std::wstring start = std::wstring(ids::text_save_failed) + dir_.wfile(target) + L": ";
    EXPECT_EQ(boxes[0].text.substr(0, start.size()), start);
    EXPECT_GT(boxes[0].text.size(), start.size()) << "the reason is missing";
    EXPECT_EQ(boxes[0].title, L"Plenwick");
  }
  EXPECT_EQ(read_file(dir_.file("taken.schl/inside")), "kept");
  EXPECT_EQ(read_file(dir_.file("not_a_folder")), "x");
}

TEST_F(EditorSaveTest, NamesBeyondLatin1AreLinkedSavedAndReloaded) {
  open();
  // Links neighbouring samples into a chain with delays of 1, 2, 3 and 4 minutes. The first link
  // creates two tasks and each later one adds a single task, so five names end up in the list.
  for (size_t i = 0; i + 1 < std::size(sample_names); ++i)
    link(sample_names[i].typed, sample_names[i + 1].typed, L"0", L"0", std::to_wstring(i + 1));
  EXPECT_TRUE(t::message_boxes().empty()) << "no name was refused";
  t::answer_next_file_chooser(dir_.wfile("names.schl"));
  save_and_wait([&] { return std::filesystem::exists(dir_.file("names.schl")); });
  std::unique_ptr<ScheduleMap> again = load_schedule(dir_.file("names.schl"));
  EXPECT_EQ(again->tasks.count.load(), static_cast<int32_t>(std::size(sample_names)));
  for (size_t i = 0; i + 1 < std::size(sample_names); ++i) {
    // Searches the reloaded schedule by the expected UTF-8 bytes, so a name changed on the way
    // through the file would not be found.
    const BasicRelation* r = find_link(*again, sample_names[i].bytes, sample_names[i + 1].bytes);
    ASSERT_NE(r, nullptr) << sample_names[i].bytes;
    EXPECT_EQ(r->minutes, static_cast<int32_t>(i + 1));
  }
}

TEST_F(EditorSaveTest, AWindows1252FileIsShownLinkedFromTheListAndSavedAsUtf8) {
  // In Windows-1252 the bytes E9, EF and 80 are é, ï and €. On their own they are not valid UTF-8,
  // so loading has to convert them before names can be shown or matched.
  write_file(dir_.file("old.schl"),
             "2012\nmap configuration\nBasic Element:\nCaf\xE9(0,0)\nNa\xEFve \x80(0,0)\nBasic Relation:\n"
             "(Caf\xE9,Na\xEFve \x80)={90}");
  std::unique_ptr<ScheduleMap> loaded = load_schedule(dir_.file("old.schl"));
  editor_ = std::make_unique<test_support::OpenDialog<Editor>>(*loaded);
  ASSERT_TRUE(editor_->open());
  click(ids::id_update);
  EXPECT_EQ(items(dialog(), ids::id_first_task), (std::vector<std::wstring>{L"Caf\u00E9", L"Na\u00EFve \u20AC"}));
  choose(ids::id_first_task, L"Caf\u00E9");
  choose(ids::id_next_task, L"Na\u00EFve \u20AC");
  EXPECT_EQ(delay_boxes(), (std::vector<std::wstring>{L"0", L"1", L"30"}));
  // Only the hours change. The 30 minutes filled in by the choice stay in their box, so the new
  // delay is 120 + 30 = 150.
  type(ids::id_hours, L"2");
  click(ids::id_link);
  // The names picked from the list match the converted names in the map, so the existing link is
  // updated and no second one appears.
  EXPECT_EQ(link_count_of(*loaded), 1);
  type(ids::id_task_name, L"Caf\u00E9");
  EXPECT_EQ(text(ids::id_task), L"Remove");
  t::answer_next_file_chooser(dir_.wfile("new.schl"));
  save_and_wait([&] { return std::filesystem::exists(dir_.file("new.schl")); });
  EXPECT_EQ(read_file(dir_.file("new.schl")),
            "2012\nmap configuration\nBasic Element:\nCaf\xC3\xA9(0,0)\nNa\xC3\xAFve \xE2\x82\xAC(0,0)\nBasic Relation:\n"
            "(Caf\xC3\xA9,Na\xC3\xAFve \xE2\x82\xAC)={150}");  // 2 hours 30
  editor_.reset();
}

TEST_F(EditorSaveTest, AKeptLinkIsFoundOnceItsTaskIsAddedAndUpdatedInPlace) {
  // The link names a task that the element list lacks. Loading keeps it, and it takes effect once
  // a task of that name is added.
  write_file(dir_.file("ghost.schl"),
             "2012\nmap configuration\nBasic Element:\nwash(0,0)\nBasic Relation:\n(ghost,wash)={5}");
  std::unique_ptr<ScheduleMap> loaded = load_schedule(dir_.file("ghost.schl"));
  editor_ = std::make_unique<test_support::OpenDialog<Editor>>(*loaded);
  ASSERT_TRUE(editor_->open());
  type(ids::id_task_name, L"ghost");
  click(ids::id_task);  // "Add"
  // No "Update" is needed before choosing, as adding the task has already filled both boxes.
  choose(ids::id_first_task, L"ghost");
  choose(ids::id_next_task, L"wash");
  EXPECT_EQ(delay_boxes(), (std::vector<std::wstring>{L"0", L"0", L"5"}));
  link(L"ghost", L"wash", L"0", L"0", L"10");
  t::answer_next_file_chooser(dir_.wfile("out.schl"));
  save_and_wait([&] { return std::filesystem::exists(dir_.file("out.schl")); });
  // The added task comes after wash in the list, and the kept link appears once, with the new
  // delay of 10.
  EXPECT_EQ(read_file(dir_.file("out.schl")),
            "2012\nmap configuration\nBasic Element:\nwash(0,0)\nghost(0,0)\nBasic Relation:\n(ghost,wash)={10}");
  editor_.reset();
}

// A folder path of `bytes` bytes (give or take one) below `base`, made of
// components the file system takes (at most 255 bytes each).
std::wstring deep_folder(const std::wstring& base, size_t bytes) {
  // Lengths are measured in UTF-8 bytes, not in characters, since that is what the file system
  // counts. A base that is already long enough comes back unchanged.
  std::wstring path = base;
  // The condition leaves room for a slash and at least one letter, so the unsigned subtraction
  // cannot wrap. From 40 bytes toward 1990, nine steps of 201 reach 1849, and a last one adds a
  // slash and 140 letters.
  for (size_t have = NarrowText(path).size(); have + 1 < bytes; have = NarrowText(path).size())
    path += L"/" + std::wstring(std::min<size_t>(200, bytes - have - 1), L'd');
  return path;
}

TEST_F(EditorSaveTest, PathsGoToTheFileSystemWholeAsUtf8) {
  add("A");
  add("Caf\xC3\xA9");
  const std::wstring base = dir_.wfile("");
  struct Case {
    std::wstring folder;  // created before the save
    std::wstring name;
  };
  // Folder and file names go from plain ASCII through accented, Cyrillic and Japanese letters to a
  // very long path, so a conversion that loses characters or cuts the path would save elsewhere or
  // fail.
  const Case cases[] = {
      {base + L"/ascii", L"plan.schl"},
      {base + L"/Zeitpl\u00E4n", L"w\u00E4sche.schl"},
      {base + L"/Donn\u00E9es", L"caf\u00E9.schl"},
      {base + L"/\u041F\u043B\u0430\u043D\u044B", L"\u043F\u043B\u0430\u043D.schl"},
      {base + L"/\u65E5\u672C", L"\u4E88\u5B9A.schl"},
      {deep_folder(base + L"/long", 1990), L"plan.schl"},
  };
  open();
  for (const Case& c : cases) {
    const std::wstring path = c.folder + L"/" + c.name;
    const std::string bytes = NarrowText(path);
    // Shortens the long path in failure output to its first 80 bytes.
    SCOPED_TRACE(bytes.size() > 200 ? bytes.substr(0, 80) + "..." : bytes);
    std::filesystem::create_directories(NarrowText(c.folder));
    t::reset();
    t::answer_next_file_chooser(path);
    save_and_wait([&] { return std::filesystem::exists(bytes); });
    EXPECT_TRUE(t::message_boxes().empty());
    EXPECT_EQ(map_.save_path, bytes);
    // Reading the file back through the same bytes shows that it is complete and that the stored
    // path can be used for loading.
    std::unique_ptr<ScheduleMap> again = load_schedule(bytes);
    EXPECT_EQ(task_names(*again), (std::vector<std::string>{"A", "Caf\xC3\xA9"}));
  }
  // The folder has 1989 or 1990 bytes, and "/plan.schl" adds ten, so the path has at least 1999.
  EXPECT_GE(NarrowText(cases[5].folder + L"/" + cases[5].name).size(), 1999u);  // a 2000-byte path
}

TEST_F(EditorSaveTest, APathTheSystemCannotTakeGetsAClearMessage) {
  add("A");
  open();
  // A single name of 305 bytes, more than the 255 a component may have, although the path as a
  // whole is much shorter than the long one saved above.
  const std::wstring long_name = dir_.wfile("") + L"/" + std::wstring(300, L'a') + L".schl";
  t::answer_next_file_chooser(long_name);
  save_and_wait([] { return t::message_boxes().size() == 1; });
  ASSERT_EQ(t::message_boxes().size(), 1u);
  EXPECT_EQ(t::message_boxes()[0].text,
            ids::text_save_failed + long_name + L": cannot open the file: the path is too long for the file system");
  // The refused save must not leave a partial or temporary file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.file("")));
}

}  // namespace
}  // namespace plenwick

// The pure rules of the main window's displays: the progress reading, the
// announcement categories and texts, the 8-bit text conversions, the start
// arguments and the main window's place on the screen.
#include <gtest/gtest.h>

#include <memory>

#include "app/announcement_composition.h"
#include "app/progress_display.h"
#include "app/start_arguments.h"
#include "app/window_place.h"

#include <filesystem>
#include "base/text_codec.h"
#include "model/schedule.h"

namespace plenwick {
namespace {

struct ProgressCase {
  int32_t count;
  double done;
  double seconds;
  int position;
  uint16_t upper;
  std::wstring text;
  bool done_display;
};

TEST(ProgressReading, FollowsTheCountersAsATable) {
  const ProgressCase cases[] = {
      {10, 2, 3, 2, 10, L"24 seconds", false},
      {5, 1, 2, 1, 5, L"8 seconds", false},
      {1, 0, 1, 0, 1, L"1 second", true},          // exactly 1.0: hidden in the same cycle
      {3, 0, 0.5, 0, 3, L"1 seconds", false},      // 1.5: number truncated, unit by the estimate
      {4, 4, 2, 4, 4, L"0 second", true},          // evaluation over
      {0, 0, 2147483648.0, 0, 0, L"0 second", true},
      {2, 1, 0.4, 1, 2, L"0 second", true},
      {70000, 65540, 1, 65540, 70000 - 65536, L"4460 seconds", false},  // the bar's upper end wraps
      {65536, 0, 0, 0, 0, L"0 second", true},
      // A schedule replaced mid-run starts with 2147483648 seconds per task:
      // the estimate lies beyond 32 bits and is written in full.
      {3, 0, 2147483648.0, 0, 3, L"6442450944 seconds", false},
      {2000000000, 0, 2147483648.0, 0, static_cast<uint16_t>(2000000000 & 0xFFFF),
       L"4294967296000000000 seconds", false},
      {1, 3, 1, 3, 1, L"-2 second", true},  // more done than counted (a shortened list)
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " tasks, " << c.done << " done, " << c.seconds << " s");
    const ProgressReading r = progress_reading(c.count, c.done, c.seconds);
    EXPECT_EQ(r.bar_position, c.position);
    EXPECT_EQ(r.bar_upper, c.upper);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.done, c.done_display);
  }
}

TEST(AnnouncementCategories, TestEachStatusExactly) {
  struct Case {
    double status;
    int category;  // -1: none
  } const cases[] = {
      {0.0, 0},           {0.999, 0},        {-5.0, 0},          {1.0, -1},
      {5.0, -1},          {status_past, 1},  {status_may_going_on, 2},
      {status_going_on, 3}, {status_unknown, -1}, {status_unset, -1},
      {2147483645.5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    int found = -1;
    for (Category category : all_categories)
      if (in_category(category, c.status)) {
        EXPECT_EQ(found, -1) << "categories overlap";
        found = static_cast<int>(index_of(category));
      }
    EXPECT_EQ(found, c.category);
  }
}

// A schedule built in memory: names and statuses in list order.
std::unique_ptr<ScheduleMap> schedule_of(std::initializer_list<std::pair<const char*, double>> tasks) {
  auto map = std::make_unique<ScheduleMap>();
  for (const auto& [name, status] : tasks) {
    BasicElement* task = map->tasks.append(name);
    task->status.store(status);
  }
  return map;
}

TEST(AnnouncementComposition, ListsTasksPerCheckedCategoryInListOrder) {
  auto map = schedule_of({{"wash", 0.0},
                          {"old", status_past},
                          {"maybe", status_may_going_on},
                          {"dry", 0.0},
                          {"iron", status_going_on},
                          {"later", 1.0},
                          {"unclear", status_unknown},
                          {"fresh", status_unset}});
  const CategoryLists all = collect_categories(*map, [](Category) { return true; });
  EXPECT_EQ(all[0], L"wash\n\rdry\n\r");
  EXPECT_EQ(all[1], L"old\n\r");
  EXPECT_EQ(all[2], L"maybe\n\r");
  EXPECT_EQ(all[3], L"iron\n\r");

  // Only the third flag: the May going on category, not Going on now.
  const CategoryLists third = collect_categories(*map, [](Category c) { return c == Category::may_going_on; });
  EXPECT_EQ(third, (CategoryLists{L"", L"", L"maybe\n\r", L""}));

  const CategoryLists none = collect_categories(*map, [](Category) { return false; });
  EXPECT_EQ(none, CategoryLists{});
}

TEST(AnnouncementComposition, WindowTextsBeginWithTheirHeadings) {
  EXPECT_EQ(announcement_text(Category::now, L"a\n\rb\n\r"), L" Now :\na\n\rb\n\r");
  EXPECT_EQ(announcement_text(Category::past, L"a\n\r"), L" In the past :\na\n\r");
  EXPECT_EQ(announcement_text(Category::may_going_on, L"a\n\r"), L" May going on :\na\n\r");
  EXPECT_EQ(announcement_text(Category::going_on, L"a\n\r"), L" Going on now :\n\ra\n\r");
}

TEST(AnnouncementComposition, NamesAreWidenedFromUtf8) {
  auto map = schedule_of({{"caf\xc3\xa9 \xe6\x97\xa5", 0.0}, {"caf\xe9 \x80", 0.0}});
  EXPECT_EQ(collect_categories(*map, [](Category) { return true; })[0],
            L"caf\u00e9 \u65e5\n\rcaf\u00e9 \u20ac\n\r");  // bytes that are not UTF-8: Windows-1252
}

TEST(TextConversion, PathsRoundTripAsUtf8) {
  EXPECT_EQ(NarrowText(L"/tmp/a\u00e9\u20ac"), std::string("/tmp/a\xc3\xa9\xe2\x82\xac"));
  EXPECT_EQ(WidenText("\x80\x81\x9f\xff"), L"\u20ac\u0081\u0178\u00ff");
  for (const char* path : {"plain text 123", "/home/ann/Zeitpl\xc3\xa4n/w\xc3\xa4sche.schl"})
    EXPECT_EQ(NarrowText(WidenText(path)), path);
}

}  // namespace
}  // namespace plenwick

namespace plenwick {
namespace {

// The stored announcement text keeps "\n\r"; the window shows one line break
// for each "\n\r", "\r\n" or "\n".
TEST(AnnouncementText, EachLineBreakShownOnce) {
  const struct {
    const wchar_t* stored;
    const wchar_t* shown;
  } cases[] = {
      {L" Now :\nwash\n\rdry\n\r", L" Now :\nwash\ndry\n"},
      {L" Going on now :\n\rgoing\n\r", L" Going on now :\ngoing\n"},
      {L"a\r\nb\nc", L"a\nb\nc"},
      {L"a\n\nb", L"a\n\nb"},            // two breaks stay two
      {L"a\n\r\n\rb", L"a\n\nb"},
      {L"a\rb", L"a\rb"},                // a lone CR is not a line break
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(with_single_line_breaks(c.stored), c.shown) << c.stored;
}

}  // namespace
}  // namespace plenwick

namespace start_arguments {

using plenwick::StartArguments;

TEST(StartArguments, FileHelpVersionAndMistakes) {
  const StartArguments none = plenwick::parse_start_arguments({});
  EXPECT_EQ(none.action, StartArguments::Action::run);
  EXPECT_EQ(none.schedule_path, "");

  // The path stays the file system's bytes: ".." is kept (the kernel
  // follows it after a link into the link's target), only "." and repeated
  // slashes go, and nothing is decoded; a relative path gets the current
  // folder before it.
  const std::string here = std::filesystem::current_path().string();
  const struct {
    std::string given;
    std::string path;
  } paths[] = {
      {"/tmp/a/../b.schl", "/tmp/a/../b.schl"},
      {"link/../x.schl", here + "/link/../x.schl"},
      {"-odd name.schl", here + "/-odd name.schl"},
      {"/x/caf\xC3\xA9.schl", "/x/caf\xC3\xA9.schl"},
      {"/x/caf\xE9.schl", "/x/caf\xE9.schl"},
      {"./a//b.schl", here + "/a/b.schl"},
      {"/x/./y/.//z/", "/x/y/z/"},
      {"/x/y/.", "/x/y/."},
      {"//x", "/x"},
      {"a/../../b", here + "/a/../../b"},
      {"/" + std::string(4094, 'n'), "/" + std::string(4094, 'n')},
  };
  for (const auto& p : paths) {
    const StartArguments a = plenwick::parse_start_arguments({"--", p.given});
    EXPECT_EQ(a.action, StartArguments::Action::run) << p.given;
    EXPECT_EQ(a.schedule_path, p.path);
  }
  // A path the system would refuse, given or made so by the current folder.
  for (const std::string& too_long : {"/" + std::string(4095, 'n'), std::string(4096 - here.size() - 1, 'n')}) {
    const StartArguments a = plenwick::parse_start_arguments({too_long});
    EXPECT_EQ(a.action, StartArguments::Action::bad);
    EXPECT_EQ(a.error, "the path is longer than the 4096 bytes the system takes");
  }

  EXPECT_EQ(plenwick::parse_start_arguments({"--help"}).action, StartArguments::Action::help);
  EXPECT_EQ(plenwick::parse_start_arguments({"a.schl", "-h"}).action, StartArguments::Action::help);
  EXPECT_EQ(plenwick::parse_start_arguments({"--version"}).action, StartArguments::Action::version);
  EXPECT_EQ(plenwick::start_version_text(), "plenwick 1.0");
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--bogus"}, {"a.schl", "b.schl"}, {""}, {"-x", "a.schl"}}) {
    const StartArguments a = plenwick::parse_start_arguments(bad);
    EXPECT_EQ(a.action, StartArguments::Action::bad) << ::testing::PrintToString(bad);
    EXPECT_FALSE(a.error.empty());
  }
}

}  // namespace start_arguments

namespace plenwick {
namespace {

TEST(StartArguments, ActivateNoTraceAndAutostart) {
  using Action = StartArguments::Action;
  const StartArguments both = parse_start_arguments({"--no-trace", "/a.schl", "--activate"});
  EXPECT_EQ(both.action, Action::run);
  EXPECT_TRUE(both.activate);
  EXPECT_FALSE(both.trace);
  EXPECT_EQ(both.schedule_path, "/a.schl");

  const StartArguments alone = parse_start_arguments({"--activate"});
  EXPECT_TRUE(alone.activate);
  EXPECT_TRUE(alone.trace);
  EXPECT_EQ(alone.schedule_path, "");

  const StartArguments on = parse_start_arguments({"--autostart", "on"});
  EXPECT_EQ(on.action, Action::autostart);
  EXPECT_TRUE(on.autostart_on);
  const StartArguments off = parse_start_arguments({"--autostart=off"});
  EXPECT_EQ(off.action, Action::autostart);
  EXPECT_FALSE(off.autostart_on);

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--autostart"}, {"--autostart", "yes"},
                                              {"--autostart", "on", "a.schl"}, {"--activate", "--autostart", "on"},
                                              {"--no-trace=x"}}) {
    const StartArguments a = parse_start_arguments(bad);
    EXPECT_EQ(a.action, Action::bad) << ::testing::PrintToString(bad);
    EXPECT_FALSE(a.error.empty());
  }
}


TEST(WindowPlace, TheWindowComesBackWithinTheScreen) {
  const ui::Rect window{0, 0, 400, 300};  // before it shows: without its frame
  const ui::Rect screen{0, 30, 1280, 994};  // below a panel
  const struct {
    WindowPlace place;
    ui::Rect area;
    int x, y;
  } cases[] = {
      {{100, 200, 400, 300}, screen, 100, 200},             // where it was left
      {{-50, 10, 400, 300}, screen, 0, 30},                 // off the left, under the panel
      {{1200, 900, 400, 300}, screen, 880, 724},            // off the right and the bottom
      {{1200, 900, 410, 330}, screen, 860, 664},            // room for the frame, wherever it goes
      {{3000, 100, 400, 300}, screen, 880, 100},            // on a monitor that is gone
      {{100, 100, 400, 300}, {1280, 0, 1024, 768}, 1280, 100},  // a second screen to the right
      {{500, 500, 400, 300}, {0, 0, 300, 200}, 0, 0},       // a screen smaller than the window
  };
  for (const auto& c : cases) {
    const ui::Rect placed = place_within(c.place, window, c.area);
    EXPECT_EQ(placed, (ui::Rect{c.x, c.y, 400, 300})) << c.place.x << "," << c.place.y;
  }
}


}  // namespace
}  // namespace plenwick

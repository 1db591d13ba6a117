/*
 * Checks the helpers behind the exports of a schedule: the arithmetic between schedule minutes and
 * calendar dates, and the JSON, iCalendar and SVG text built from a ScheduleSnapshot. Most tests
 * build a small snapshot with one_task(), classified() or spanning(), pass it to an export and
 * search the returned string for fragments. The zone tests depend on TZ, which is state of the
 * whole process, so a LocalZone object sets it for a scope and its destructor restores it. The
 * argument tests call the parser directly, and one test writes real files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "cli/eval_arguments.h"
#include "cli/exports.h"
#include "cli/local_zone.h"
#include "cli/schedule_snapshot.h"
#include "cli/timeline_svg.h"
#include "model/minute_clock.h"

namespace plenwick::eval {
namespace {

// Sets TZ for its lifetime and puts the earlier value back.
class LocalZone {
 public:
  // The old value is copied into a string before setenv, because the pointer from getenv may no
  // longer be valid once the environment changes. The tzset call makes the C library's local time
  // functions take up the new zone.
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    // An unset TZ and an empty one are different states, which is why previous_ is an optional:
    // only a variable that was there is written back, otherwise it is removed again.
    if (previous_) ::setenv("TZ", previous_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  // A copy would restore TZ a second time, at the end of its own lifetime, so copying is ruled
  // out. Nested objects work because they are destroyed in reverse order.
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Compares down to the minute, the finest unit these calendar times are checked in.
bool same(const CivilTime& a, const CivilTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute;
}

// The exports place a schedule minute on the calendar exactly where the
// minute clock counts it, across year ends and leap years.
TEST(ScheduleCalendar, AgreesWithTheMinuteClock) {
  struct Case {
    int32_t beginning_year;
    CivilTime local;
  };
  // Minute 0 is 2 January 00:00 of the beginning year, so 2026-01-01 00:00 lies at -1440 and
  // 2026-02-01 10:30 at 30 * 1440 + 630 = 43830. The pairs with two different years check that
  // whole years are added up, leap days included.
  const Case cases[] = {
      {2026, {2026, 1, 2, 0, 0}},   {2026, {2026, 1, 1, 0, 0}},  {2026, {2026, 2, 1, 10, 30}},
      {2024, {2024, 2, 29, 23, 59}}, {2024, {2024, 3, 1, 0, 0}},  {2023, {2024, 1, 1, 0, 0}},
      {2023, {2023, 12, 31, 23, 59}}, {2020, {2026, 7, 15, 8, 5}}, {1999, {2000, 12, 31, 12, 0}},
  };
  for (const Case& c : cases) {
    ScheduleMap map;
    map.tasks.beginning_year = c.beginning_year;
    // The minute clock is the reference: schedule_minute must give exactly its number, and
    // civil_time must lead from that number back to the same date. An error in one direction
    // therefore can't hide behind the same error in the other.
    const double clock = minute_clock(map, fixed_local_time(static_cast<int>(c.local.year), c.local.month,
                                                            c.local.day, c.local.hour, c.local.minute));
    EXPECT_EQ(schedule_minute(c.beginning_year, c.local), clock) << format_civil(c.local);
    EXPECT_TRUE(same(civil_time(c.beginning_year, clock), c.local)) << format_civil(c.local) << " read back as "
                                                                    << format_civil(civil_time(c.beginning_year, clock));
  }
  EXPECT_EQ(format_civil(civil_time(2026, 0)), "2026-01-02 00:00");
  // Fractions go down to the minute before, also below zero: 89.9 becomes minute 89, or 01:29, and
  // -0.5 becomes minute -1, the last one of 1 January. Rounding toward zero would give 00:00 on 2
  // January instead.
  EXPECT_EQ(format_civil(civil_time(2026, 89.9)), "2026-01-02 01:29");
  EXPECT_EQ(format_civil(civil_time(2026, -0.5)), "2026-01-01 23:59");
  // A very large minute must not overflow on the way: 2147483648 is 1491308 days and 128 minutes,
  // and the 128 minutes are the 02:08 of the result.
  EXPECT_EQ(format_civil(civil_time(2026, 2147483648.0)), "6109-01-25 02:08");
}

TEST(DisplayText, ModelBytesBecomeValidUtf8) {
  // A valid UTF-8 sequence is kept, and bytes that form none are read one at a time as
  // Windows-1252. In the surrogate case ED, A0 and 80 thus become three separate characters, the
  // last of them the euro sign.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},             // UTF-8 stays
      {"caf\xE9", "caf\xC3\xA9"},                 // Windows-1252 byte
      {"\x80 5", "\xE2\x82\xAC 5"},               // the euro sign of Windows-1252
      {"\xC3", "\xC3\x83"},                       // a cut sequence is read byte by byte
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // no surrogates in UTF-8
      {"a\x01z", "a\xEF\xBF\xBDz"},               // control characters are replaced
  };
  for (const auto& [bytes, utf8] : cases) EXPECT_EQ(display_utf8(bytes), utf8) << bytes;
}

TEST(Ics, UidsAreStablePerNameAndRepeatsStayApart) {
  // The second argument counts the earlier tasks of the same name. It starts at 0 while the suffix
  // starts at 2, so the first repeat, number 1, keeps the 32 leading characters and gets "-2".
  // Upper and lower case make different names.
  EXPECT_EQ(event_uid("paint", 0), event_uid("paint", 0));
  EXPECT_NE(event_uid("paint", 0), event_uid("Paint", 0));
  EXPECT_NE(event_uid("paint", 0), event_uid("paint", 1));
  EXPECT_EQ(event_uid("paint", 1), event_uid("paint", 0).substr(0, 32) + "-2@plenwick");
}

// Builds a schedule of two tasks: the anchor "start" at index 0 and a named task at index 1, which
// tests then change through s.tasks[1]. With 2026 as the beginning year, a `from` of 90 reads as
// 2026-01-02 01:30. The earliest and latest start are not set here, only the `from` and `to` of
// the range.
ScheduleSnapshot one_task(const std::string& name, double from, double to) {
  ScheduleSnapshot s;
  s.file = "test.schl";
  s.beginning_year = 2026;
  TaskSnapshot anchor;
  anchor.kind = SpanKind::anchor;
  anchor.name = "start";
  TaskSnapshot t;
  t.index = 1;
  t.name = name;
  t.kind = SpanKind::range;
  t.from = from;
  t.to = to;
  t.rule = plenwick::Rule::begins_later;
  t.lines = {name + " must begins no later than 5 days"};
  s.tasks = {anchor, t};
  return s;
}

// An iCalendar text with its folded lines joined again.
std::string unfold(const std::string& ics) {
  std::string out;
  for (size_t i = 0; i < ics.size(); ++i) {
    // A fold is three characters: the jump of 2 and the loop's own step pass over all of them.
    // Near the end of the text compare() sees a shorter piece, which doesn't match, so nothing is
    // read past the end.
    if (ics.compare(i, 3, "\r\n ") == 0) i += 2;
    else out += ics[i];
  }
  return out;
}

// A task classified at minute w the way the evaluation does it.
TaskSnapshot classified(int index, SpanKind kind, const TaskBounds& b, double w, const std::string& name = "t") {
  // Rule, status and trace lines come from classify() itself, so tests built on this follow the
  // evaluation's real results. `from` and `to` keep their defaults; a test that needs particular
  // event times must set them afterwards.
  const Classification c = classify(b, name, w);
  TaskSnapshot t;
  t.index = index;
  t.kind = kind;
  t.earliest_start = b.earliest_start;
  t.latest_start = b.latest_start;
  t.min_link = b.min_link;
  t.max_link = b.max_link;
  t.rule = c.rule;
  t.status = c.status;
  t.lines = c.lines;
  t.name = name;
  return t;
}

// The words of each state come from the classification's rule and minutes,
// in days, hours and minutes, never from the trace's "days" or its codes.
TEST(PlainWords, StatusTextSaysTheStateWithItsPeriod) {
  struct Case {
    TaskBounds bounds;
    double w;
    int index;
    SpanKind kind;
    const char* text;
    std::optional<double> minutes;
  };
  // This is 2 to the power of 31, the number that stands for an earliest start that no chain
  // reaches.
  const double no_chain = 2147483648.0;
  // The bounds are the earliest start, latest start, shortest link and longest link, in that
  // order. In the first case the latest start 100 less minute 12 leaves 88 minutes, or 1 h 28 min.
  // In the fourth, 5000 - 435 = 4565 minutes are 3 days (4320), 4 hours (240) and 5 minutes.
  const Case cases[] = {
      {{10, 100, 5, 50}, 12, 3, SpanKind::range, "must begin within 1 h 28 min", 88},
      {{100, 825, 5, 50}, 105, 3, SpanKind::range, "must begin within 12 h 0 min", 720},
      {{10, 10, 20, 20}, 5, 3, SpanKind::range, "not yet due: begins in 5 min", 5},
      {{5000, 5000, 20, 20}, 435, 3, SpanKind::range, "not yet due: begins in 3 d 4 h 5 min", 4565},
      {{10, 10, 20, 20}, 10, 3, SpanKind::range, "must begin now", 0},
      {{10, 10, 20, 20}, 20, 3, SpanKind::range, "going on", std::nullopt},
      {{10, 100, 5, 50}, 100, 3, SpanKind::range, "may be going on", std::nullopt},
      {{10, 10, 20, 20}, 35, 3, SpanKind::range, "lies in the past", std::nullopt},
      {{0, 0, 3, 0}, 30, 3, SpanKind::range, "its state cannot be told", std::nullopt},
      // The first task: no chain reaches it, so its earliest start is the
      // engine's code and its status a number made from that code.
      {{no_chain, 0, 1440, 10000}, 500, 0, SpanKind::anchor, "not yet due (its earliest start is not known)",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const TaskSnapshot t = classified(c.index, c.kind, c.bounds, c.w);
    const std::string text = status_text(t);
    EXPECT_EQ(text, c.text) << "rule " << static_cast<int>(t.rule) << " at " << c.w;
    // The minutes are present only where the text names a period or says "now". For the other
    // states the optional is empty, which is not the same as 0.
    EXPECT_EQ(known_status_minutes(t), c.minutes) << c.text;
    // Both searches guard against a leak from the trace, whose lines count in "days" and can carry
    // the engine's code number.
    EXPECT_EQ(text.find("days"), std::string::npos) << text;
    EXPECT_EQ(text.find("2147"), std::string::npos) << text;
  }
  // A snapshot that never went through classify() must say so rather than show the text of some
  // real state.
  TaskSnapshot unset;
  EXPECT_EQ(status_text(unset), "not classified");
}

// Values the engine keeps for "no bound" are no numbers a person should read.
TEST(PlainWords, CodesForNoBoundAreKnownAsSuch) {
  struct Case {
    int index;
    SpanKind kind;
    TaskBounds bounds;
    std::optional<double> earliest, latest, min_link, max_link;
  };
  const std::optional<double> none;
  // The same number can be a bound in one row and a code in another: a latest start of 0 is real
  // for the anchor and for the range with links of 30, but means none where the kind is
  // earliest_only or none. So the kind has to be looked at along with the value.
  const Case cases[] = {
      {2, SpanKind::range, {1440, 2000, 30, 90}, 1440, 2000, 30, 90},
      {0, SpanKind::anchor, {2147483648.0, 0, 1440, 10000}, none, 0, 1440, 10000},
      {2, SpanKind::none, {2147483648.0, 0, 6, 0}, none, none, none, none},   // no chain, no link
      {2, SpanKind::earliest_only, {2147483647.0, 0, 6, 0}, none, none, none, none},  // marked, not measured
      {2, SpanKind::earliest_only, {84320, 0, 1200, 1230}, 84320, none, 1200, 1230},  // longest closure found none
      {2, SpanKind::earliest_only, {84320, -1, 6, 40}, 84320, none, 6, 40},           // the row holds a link of 6
      {2, SpanKind::range, {0, 0, 30, 30}, 0, 0, 30, 30},                             // links of 0 minutes
      {2, SpanKind::none, {-2147483648.0, 2147483647.0, 2147483647.0, -2147483648.0}, none, none, none, none},
  };
  for (const Case& c : cases) {
    const TaskSnapshot t = classified(c.index, c.kind, c.bounds, 0);
    EXPECT_EQ(known_earliest_start(t), c.earliest) << c.bounds.earliest_start;
    EXPECT_EQ(known_latest_start(t), c.latest) << c.bounds.latest_start;
    // The 6 is the number of tasks. A shortest link equal to that count is read as no link, so the
    // rows holding 6 expect none while 30 and 1200 pass through.
    EXPECT_EQ(known_min_link(t, 6), c.min_link) << c.bounds.min_link;
    EXPECT_EQ(known_max_link(t), c.max_link) << c.bounds.max_link;
  }
}

TEST(Json, UnknownBoundsAreNullAndTheTraceKeepsItsOwnField) {
  ScheduleSnapshot s = one_task("paint", 600, 900);
  // Both tasks are replaced by classified ones, so the JSON below shows real rules and trace
  // lines. For "paint" at minute 700 the latest start 900 leaves a status of 200, in words 3 h 20
  // min. Its shortest link 2 equals the count of tasks and its longest is 0, so both come out as
  // null.
  s.tasks[0] = classified(0, SpanKind::anchor, {2147483648.0, 0, 600, 600}, 700, "start");
  s.tasks[1] = classified(1, SpanKind::range, {600, 900, 2, 0}, 700, "paint");  // 2: the task count
  s.now = 700;
  const std::string json = to_json(s, "2026-01-02 11:40");
  EXPECT_NE(json.find("\"name\": \"start\", \"earliest_start\": null, \"latest_start\": 0, \"min_link\": 600, "
                      "\"max_link\": 600, \"status\": null, \"rule\": 6, \"state\": \"begins_later\", "
                      "\"status_text\": \"not yet due (its earliest start is not known)\", "
                      "\"status_text_trace\": \"start must begins no later than 2.14748e+09 days\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"name\": \"paint\", \"earliest_start\": 600, \"latest_start\": 900, \"min_link\": null, "
                      "\"max_link\": null, \"status\": 200, \"rule\": 1, \"state\": \"must_begin_before_latest\", "
                      "\"status_text\": \"must begin within 3 h 20 min\", "
                      "\"status_text_trace\": \"Day 200\\npaint must begins no later than 200 days\""),
            std::string::npos)
      << json;
  // The full code number must not appear in any field. The trace of the first task still holds it
  // in the shortened form 2.14748e+09, which this search does not match.
  EXPECT_EQ(json.find("2147483648"), std::string::npos) << json;
}

TEST(Ics, TheDescriptionSaysTheStateInPlainWords) {
  ScheduleSnapshot s = one_task("paint", 600, 900);
  s.tasks[1] = classified(1, SpanKind::range, {600, 900, 2, 0}, 700, "paint");
  // classified() returned a fresh snapshot without these two, so the range is set again. Minute
  // 600 is the 10:00 expected in the description.
  s.tasks[1].from = 600;
  s.tasks[1].to = 900;
  // The text is unfolded first, since a fold could otherwise fall inside the searched phrase. The
  // line breaks within the description are the two characters backslash and n, as iCalendar
  // escapes them.
  const std::string ics = unfold(to_ics(s, 0));
  EXPECT_NE(ics.find("DESCRIPTION:Status: must begin within 3 h 20 min\\nEarliest start: 2026-01-02 10:00\\nL"),
            std::string::npos)
      << ics;
  EXPECT_EQ(ics.find("days"), std::string::npos) << ics;
}

TEST(Ics, LinesAreFoldedWithinOctetsAndTextIsEscaped) {
  // The name holds the three characters that iCalendar text escapes. With "SUMMARY:" and the
  // escapes, 30 octets come before the accented letters; 22 of those fill 74 octets, so a plain
  // cut after 75 would split the 23rd. That makes the check for folds inside a character a real
  // one.
  std::string name = "tile; grout, seal\\ ";
  for (int i = 0; i < 30; ++i) name += "\xC3\xA9";  // two octets each
  const std::string ics = to_ics(one_task(name, 90, 90), 0);
  std::istringstream lines(ics);
  std::string line, unfolded;
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    // getline removes only the line feed, so the carriage return must still be there. It is taken
    // off before measuring, because the limit of 75 octets does not count the line break.
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    EXPECT_LE(line.size(), 75u) << line;
    // In UTF-8 a byte whose top two bits are 10 continues a character. The space that marks a
    // folded line is passed over to reach the first byte of its content.
    const unsigned char first = static_cast<unsigned char>(line[line[0] == ' ' ? 1 : 0]);
    EXPECT_NE(first & 0xC0, 0x80) << "a fold inside a character: " << line;
    // Continued lines are joined without their space, and other lines get a line feed in front.
    // The searches below can then begin with "\n" and match only at the start of a line.
    if (line[0] == ' ') unfolded += line.substr(1);
    else unfolded += "\n" + line;
  }
  EXPECT_NE(unfolded.find("\nSUMMARY:tile\\; grout\\, seal\\\\ \xC3\xA9"), std::string::npos) << unfolded;
  // The zone name is asked for rather than written out, because this test runs in whatever zone
  // the machine has.
  EXPECT_NE(unfolded.find("\nDTSTART;TZID=" + local_zone_name() + ":20260102T013000\n"), std::string::npos);
  EXPECT_EQ(unfolded.find("DTEND"), std::string::npos) << "a zero-minute event has no end";
  EXPECT_NE(unfolded.find("\nDTSTAMP:19700101T000000Z\n"), std::string::npos);
}

TEST(Ics, TasksWithoutBothBoundsOrOutsideTheCalendarHaveNoEvent) {
  ScheduleSnapshot s = one_task("late", 0, 60);
  s.tasks[1].kind = SpanKind::earliest_only;
  EXPECT_EQ(to_ics(s, 0).find("SUMMARY:late"), std::string::npos);
  s.tasks[1].kind = SpanKind::none;
  EXPECT_EQ(to_ics(s, 0).find("SUMMARY:late"), std::string::npos);
  // In year 9999 the last start, 600000 minutes or more than 416 days on, falls after the last
  // four-digit year. Only that task loses its event; the anchor keeps its own, as the final check
  // shows.
  s.beginning_year = 9999;
  s.tasks[1].kind = SpanKind::range;
  s.tasks[1].to = 600000;  // into the year 10000
  EXPECT_EQ(to_ics(s, 0).find("SUMMARY:late"), std::string::npos);
  EXPECT_NE(to_ics(s, 0).find("SUMMARY:start"), std::string::npos);
}

TEST(Json, TextIsEscaped) {
  // The name ends in a backslash, so a missing escape there would swallow the closing quote of the
  // JSON string.
  const std::string json = to_json(one_task("say \"hi\"\\", 10, 20), "2026-01-02 00:00");
  EXPECT_NE(json.find("\"name\": \"say \\\"hi\\\"\\\\\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"start_from\": \"2026-01-02 00:10\", \"start_to\": \"2026-01-02 00:20\""),
            std::string::npos);
}

TEST(Timeline, NamesAreEscapedAndLongNamesCut) {
  const std::string svg = timeline_svg(one_task("<b>&" + std::string(200, 'x'), 10, 20), "2026-01-02 00:00");
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;b&gt;&amp;xxx"), std::string::npos);
  // The closing tag right after the ellipsis shows that the cut is in the drawn label.
  EXPECT_NE(svg.find("x\xE2\x80\xA6</text>"), std::string::npos) << "an ellipsis ends the cut name";
}

TEST(Timeline, AnEmptyScheduleStillDrawsAnAxisAndTheNowLine) {
  // There is not even an anchor task here, so the axis can't take its range from the tasks.
  ScheduleSnapshot s;
  s.file = "empty.schl";
  s.beginning_year = 2026;
  s.now = 600;
  const std::string svg = timeline_svg(s, "2026-01-02 10:00");
  EXPECT_NE(svg.find("id=\"now\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"tick\""), std::string::npos);
  EXPECT_NE(svg.find("0 tasks"), std::string::npos);
}

// The value of an attribute in the first element of `svg` from `from` on.
std::string attribute(const std::string& svg, size_t from, const std::string& name) {
  // The space before the name keeps "x" from matching the end of a longer attribute name, and the
  // 3 added below covers that space, the equals sign and the quote. A missing attribute gives the
  // same empty string as an empty one. The search does not stop at the end of the element, so a
  // caller that must tell absence passes only the opening tag.
  const size_t at = svg.find(" " + name + "=\"", from);
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 3;
  return svg.substr(start, svg.find('"', start) - start);
}

// The element text after `from`, up to the next tag.
std::string element_text(const std::string& svg, size_t from) {
  // `from` must lie inside the opening tag, because the text is taken from behind the next closing
  // bracket.
  const size_t start = svg.find('>', from) + 1;
  return svg.substr(start, svg.find('<', start) - start);
}

// A schedule from minute 0 to `last`, evaluated at `now`.
ScheduleSnapshot spanning(double last, double now) {
  // `from` and `to` are both `last`, so that minute is the final start in the schedule.
  ScheduleSnapshot s = one_task("last", last, last);
  s.now = now;
  return s;
}

TEST(Timeline, TheNowLabelStaysWhollyInsideThePicture) {
  struct Case {
    double last, now;
    const char* outside;  // where data-outside says the time lies; "" for in place
    const char* text;
  };
  // Minute 19000 lies 9000 past the end of a schedule 10000 long and is still drawn in place. The
  // last two cases lie further off than the schedule is long, and there the label gets an arrow
  // toward the side where the time lies.
  const Case cases[] = {
      {10000, 5000, "", "now 2026-01-05 11:20"},
      {10000, 0, "", "now 2026-01-02 00:00"},
      {10000, 10000, "", "now 2026-01-08 22:40"},       // at the right end of the axis
      {10000, 19000, "", "now 2026-01-15 04:40"},       // beyond the schedule, less than its length
      {10000, schedule_minute(2026, {2031, 5, 1, 12, 0}), "after", "now: 2031-05-01 12:00 \u2192"},  // years later
      {90, -720, "before", "\u2190 now: 2026-01-01 12:00"},      // the day before a short schedule
  };
  for (const Case& c : cases) {
    const ScheduleSnapshot s = spanning(c.last, c.now);
    const std::string at = format_civil(civil_time(2026, c.now));
    const std::string svg = timeline_svg(s, at);
    const size_t group = svg.find("<g id=\"now\"");
    ASSERT_NE(group, std::string::npos);
    // Only the opening tag is passed on, so a data-outside further along in the picture can't be
    // taken for the group's own. For a time in place the empty result matches "".
    EXPECT_EQ(attribute(svg.substr(group, svg.find('>', group) - group), 0, "data-outside"), c.outside) << at;
    // The label is the first text element of the group. The width estimated below counts bytes,
    // and an arrow takes three in UTF-8, so 2 are taken off when there is one. A label of 20
    // characters comes to 20 * 11 * 0.64 = 140.8.
    const size_t text = svg.find("<text", group);
    EXPECT_EQ(element_text(svg, text), c.text);
    const double x = std::stod(attribute(svg, text, "x"));
    const std::string anchor = attribute(svg, text, "text-anchor");
    // Glyphs no wider than 0.64 of the 11 px font; the arrows count as one.
    const double width = (std::string(c.text).size() - (std::string(c.outside).empty() ? 0 : 2)) * 11 * 0.64;
    // What x means depends on the anchor: the right edge for "end", the centre for "middle",
    // otherwise the left edge. The whole label must then fit between 0 and the picture's width of
    // 1200.
    const double left = anchor == "end" ? x - width : anchor == "middle" ? x - width / 2 : x;
    EXPECT_GE(left, 0) << c.text << " " << anchor;
    EXPECT_LE(left + width, 1200) << c.text << " " << anchor;
    // The schedule keeps the axis: minute 0 to its last start with a little room.
    const double lo = std::stod(attribute(svg, svg.find("<g id=\"plot\""), "data-minute-lo"));
    const double hi = std::stod(attribute(svg, svg.find("<g id=\"plot\""), "data-minute-hi"));
    // A time far outside must not stretch the axis and squeeze the schedule. With a last start of
    // 90 the axis may cover less than 90 * 1.1 + 60 = 159 minutes.
    if (*c.outside) {
      EXPECT_LT(hi - lo, c.last * 1.1 + 60) << c.text;
    }
  }
}

TEST(Timeline, EveryStateHasALetterBesideItsColour) {
  ScheduleSnapshot s = spanning(600, 300);
  const Rule rules[] = {Rule::must_begin_now, Rule::must_begin_before_latest, Rule::going_on, Rule::may_be_going_on,
                        Rule::begins_later, Rule::past, Rule::unknown, Rule::unset};
  // Only the anchor stays, so the tasks added below get the indexes 1 to 8, the same numbers that
  // the loop over the SVG looks for in the group ids.
  s.tasks.resize(1);
  for (const Rule rule : rules) {
    TaskSnapshot t;
    t.index = static_cast<int>(s.tasks.size());
    t.name = state_name(rule);
    t.rule = rule;
    // The kinds alternate so that letters are checked both on full ranges and on tasks with only
    // an earliest start; the last task is later set to have no bounds at all. begins_later is the
    // fifth, an odd index, so its tooltip has a range from minute 50 to 250.
    t.kind = t.index % 2 ? SpanKind::range : SpanKind::earliest_only;
    t.from = 10.0 * t.index;
    t.to = t.from + 200;
    t.earliest_start = t.from;
    t.latest_start = t.to;
    t.status = 50;
    s.tasks.push_back(t);
  }
  s.tasks.back().kind = SpanKind::none;
  const std::string svg = timeline_svg(s, "2026-01-02 05:00");
  std::set<std::string> letters;
  for (size_t i = 1; i < s.tasks.size(); ++i) {
    const size_t group = svg.find("<g class=\"task\" id=\"task-" + std::to_string(i) + "\"");
    const size_t letter = svg.find("class=\"state-letter\"", group);
    // Comparing with the end of the group makes sure the letter belongs to this task and not to a
    // later one. A letter that is not found has the largest position and fails as well.
    ASSERT_LT(letter, svg.find("</g>", group)) << "task " << i << " has no letter";
    EXPECT_EQ(element_text(svg, letter), state_letter(s.tasks[i].rule)) << i;
    letters.insert(state_letter(s.tasks[i].rule));
    // The legend is searched by the rule's number and must show the same letter as the task, or a
    // reader would look up the wrong state.
    const size_t legend = svg.find("class=\"swatch-letter\" data-rule=\"" +
                                   std::to_string(static_cast<int>(s.tasks[i].rule)) + "\"");
    ASSERT_NE(legend, std::string::npos);
    EXPECT_EQ(element_text(svg, legend), state_letter(s.tasks[i].rule));
  }
  // A set drops duplicates, so eight entries for eight rules prove that no two states share a
  // letter.
  EXPECT_EQ(letters.size(), std::size(rules)) << "one letter per state";
  // The tooltips speak plainly.
  EXPECT_NE(svg.find("<title>begins_later: begins between 2026-01-02 00:50 and 2026-01-02 04:10; not yet due: begins in 50 "
                     "min</title>"),
            std::string::npos)
      << svg;
}

TEST(WriteFileWhole, FailuresLeaveNothingBehind) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs at the same time out of each other's folder, which
  // the count of entries below relies on.
  const fs::path folder = fs::temp_directory_path() / ("plenwick-write-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::string error;
  EXPECT_FALSE(write_file_whole((folder / "missing" / "a.svg").string(), "x", error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  // Cleared so that the message checked next can only come from the second call.
  error.clear();
  EXPECT_FALSE(write_file_whole(folder.string(), "x", error));
  EXPECT_NE(error.find("folder"), std::string::npos) << error;
  const fs::path target = folder / "a.svg";
  EXPECT_TRUE(write_file_whole(target.string(), "picture", error)) << error;
  std::ifstream in(target);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "picture");
  // One entry means that only a.svg is there: neither the two failed calls nor the successful one
  // left another file in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

TEST(LocalZoneName, FromTzOrTheSystemAndPlainOnly) {
  // A leading colon, the zoneinfo folder and its posix subfolder are stripped to reach the bare
  // name. What then names no known zone gets the fixed label, so a path or a rule string never
  // ends up as a zone name in a calendar.
  const std::pair<const char*, const char*> cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":Europe/Berlin", "Europe/Berlin"},
      {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {":/usr/share/zoneinfo/posix/Europe/Paris", "Europe/Paris"},
      {"", "UTC"},
      {"UTC0", "UTC0"},
      {"EST5EDT", "EST5EDT"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "Plenwick local time"},  // a rule, no name
      {"Nowhere/Town", "Plenwick local time"},                // no such zone
      {"/tmp/zone", "Plenwick local time"},
      {"../../../etc/passwd", "Plenwick local time"},
  };
  for (const auto& [tz, name] : cases) {
    const LocalZone zone(tz);
    EXPECT_EQ(local_zone_name(), name) << tz;
  }
  // LocalZone can only set a value, and here TZ must be absent, so the old value is kept and put
  // back by hand. The name is read in between, and the checks wait until TZ is back.
  std::optional<std::string> previous;
  if (const char* tz = std::getenv("TZ")) previous = tz;
  ::unsetenv("TZ");
  const std::string system = local_zone_name();
  if (previous) ::setenv("TZ", previous->c_str(), 1);
  EXPECT_FALSE(system.empty());
  EXPECT_NE(system.front(), '/') << system;
}

TEST(LocalZoneChanges, TheStateAtTheStartAndEveryChangeOfTheYears) {
  // A state is the offset from UTC in seconds, whether summer time holds, and the abbreviation.
  const ZoneState cet{3600, false, "CET"}, cest{7200, true, "CEST"};
  {
    const LocalZone zone("Europe/Berlin");
    const std::vector<ZoneChange> changes = local_zone_changes({2026});
    // The first entry is no change but the state at the start, with the same state before and
    // after. The two real changes of the year follow it.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].at, 1766966400);  // 2025-12-29 00:00 UTC, three days before the year
    EXPECT_EQ(changes[0].before, cet);
    EXPECT_EQ(changes[0].after, cet);
    EXPECT_EQ(changes[1].at, 1774746000);  // 2026-03-29 01:00 UTC
    EXPECT_EQ(changes[1].before, cet);
    EXPECT_EQ(changes[1].after, cest);
    EXPECT_EQ(changes[2].at, 1792890000);  // 2026-10-25 01:00 UTC
    EXPECT_EQ(changes[2].after, cet);
    // Years apart: no change is made up between them where the state is the same.
    const std::vector<ZoneChange> apart = local_zone_changes({2026, 2040});
    // One start entry and two changes for each of the two years make five. 2040 begins in the same
    // state in which 2026 ended, so it adds no entry of its own. The loop starts at 1 because
    // entry 0 has equal states by design.
    ASSERT_EQ(apart.size(), 5u);
    for (size_t i = 1; i < apart.size(); ++i) {
      EXPECT_LT(apart[i - 1].at, apart[i].at);
      EXPECT_EQ(apart[i - 1].after, apart[i].before);
      EXPECT_NE(apart[i].before, apart[i].after);
    }
  }
  {
    const LocalZone zone("UTC");
    const std::vector<ZoneChange> changes = local_zone_changes({2026, 2027, 2500});
    // Without any clock change the start entry stands alone, however far apart the years are.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].after, (ZoneState{0, false, "UTC"}));
  }
  {
    // Moscow kept +4 from 2011 and went back to +3 in 2014: between 2012
    // and 2016 the change shows where 2016's stretch begins.
    const LocalZone zone("Europe/Moscow");
    const std::vector<ZoneChange> changes = local_zone_changes({2012, 2016});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].after.offset, 4 * 3600);
    EXPECT_EQ(changes[1].at, 1451347200);  // 2015-12-29 00:00 UTC
    EXPECT_EQ(changes[1].after.offset, 3 * 3600);
  }
  // With no years there is not even a start state.
  EXPECT_TRUE(local_zone_changes({}).empty());
}

TEST(Ics, EventTimesNameTheLocalZoneThatTheCalendarDescribes) {
  const LocalZone zone("Europe/Berlin");
  ScheduleSnapshot s = one_task("paint", 90, 150);
  const std::string ics = to_ics(s, 0);
  // The start of a block is written in the offset that held before it: 01:00 UTC in March is 02:00
  // at +0100, and 01:00 UTC in October is 03:00 at +0200. The first block gives the state before
  // any event, with equal offsets.
  const std::string vtimezone = "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
                                "BEGIN:STANDARD\r\nDTSTART:20251229T010000\r\nTZOFFSETFROM:+0100\r\n"
                                "TZOFFSETTO:+0100\r\nTZNAME:CET\r\nEND:STANDARD\r\n"
                                "BEGIN:DAYLIGHT\r\nDTSTART:20260329T020000\r\nTZOFFSETFROM:+0100\r\n"
                                "TZOFFSETTO:+0200\r\nTZNAME:CEST\r\nEND:DAYLIGHT\r\n"
                                "BEGIN:STANDARD\r\nDTSTART:20261025T030000\r\nTZOFFSETFROM:+0200\r\n"
                                "TZOFFSETTO:+0100\r\nTZNAME:CET\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  EXPECT_NE(ics.find(vtimezone), std::string::npos) << ics;
  EXPECT_LT(ics.find("BEGIN:VTIMEZONE"), ics.find("BEGIN:VEVENT"));
  EXPECT_NE(ics.find("\r\nDTSTART;TZID=Europe/Berlin:20260102T013000\r\n"), std::string::npos) << ics;
  EXPECT_NE(ics.find("\r\nDTEND;TZID=Europe/Berlin:20260102T023000\r\n"), std::string::npos) << ics;
  // The search begins at the first event, since the zone blocks before it rightly have a DTSTART
  // without a zone.
  EXPECT_EQ(ics.find("\r\nDTSTART:", ics.find("BEGIN:VEVENT")), std::string::npos) << "no floating times";

  // Offsets with seconds (local mean time before the zones) keep them.
  const LocalZone lmt("Europe/Amsterdam");
  // This zone takes over from Berlin until the end of the test, when the two are undone in reverse
  // order. The expected +001932 is 19 minutes and 32 seconds, which a form with only hours and
  // minutes would lose.
  s.beginning_year = 1830;
  EXPECT_NE(to_ics(s, 0).find("TZOFFSETTO:+001932\r\n"), std::string::npos) << to_ics(s, 0);

  // Without events there is no time to describe.
  s.tasks.clear();
  EXPECT_EQ(to_ics(s, 0).find("VTIMEZONE"), std::string::npos);
}

TEST(LocalMoment, SkippedTimesHaveNoneAndRepeatedTimesTheFirst) {
  struct Case {
    const char* zone;
    LocalMinute at;
    std::optional<std::time_t> moment;
  };
  // In Berlin 01:59 and 03:00 on 29 March are only 60 seconds apart, so the times between them
  // have no moment. On 25 October 02:30 comes twice, an hour apart, and the earlier one is
  // expected. The year 1 case needs a 64-bit time and an offset with seconds: 53:28 is 3208
  // seconds before UTC midnight.
  const Case cases[] = {
      {"UTC", {2026, 3, 29, 2, 30}, 1774751400},
      {"Europe/Berlin", {2026, 3, 29, 1, 59}, 1774745940},  // 00:59 UTC
      {"Europe/Berlin", {2026, 3, 29, 2, 0}, std::nullopt},
      {"Europe/Berlin", {2026, 3, 29, 2, 30}, std::nullopt},
      {"Europe/Berlin", {2026, 3, 29, 3, 0}, 1774746000},   // 01:00 UTC
      {"Europe/Berlin", {2026, 10, 25, 2, 30}, 1792888200},  // 00:30 UTC, not 01:30
      {"Europe/Berlin", {2026, 10, 25, 3, 0}, 1792893600},
      {"America/New_York", {2026, 3, 8, 2, 30}, std::nullopt},
      {"America/New_York", {2026, 11, 1, 1, 30}, 1793511000},  // 05:30 UTC, daylight time
      {"Pacific/Apia", {2011, 12, 30, 12, 0}, std::nullopt},   // a whole day skipped
      {"Europe/Berlin", {1, 1, 1, 0, 0}, -62135600008},        // local mean time, +0:53:28
  };
  for (const Case& c : cases) {
    const LocalZone zone(c.zone);
    EXPECT_EQ(local_moment(c.at), c.moment) << c.zone << " " << c.at.year << "-" << c.at.month << "-" << c.at.day
                                            << " " << c.at.hour << ":" << c.at.minute;
  }
  {
    const LocalZone zone("Europe/Berlin");
    // The parser judges the time by the zone in force when it runs, so the zone must be set before
    // the call. A skipped time is an error with its own message, while a repeated one is accepted.
    EXPECT_EQ(parse_eval_arguments({"--at", "2026-03-29 02:30", "f.schl"}).error,
              "there is no local time \"2026-03-29 02:30\": the clocks skip it (they go forward at that time)");
    EXPECT_EQ(parse_eval_arguments({"--at", "2026-10-25 02:30", "f.schl"}).action, EvalArguments::Action::evaluate);
  }
}

TEST(EvalArguments, FormatTimelineAndVersion) {
  // Options take their value either as the next argument or after an equals sign, and both
  // spellings must give the same result.
  const EvalArguments json = parse_eval_arguments({"--format", "json", "f.schl"});
  EXPECT_EQ(json.action, EvalArguments::Action::evaluate);
  EXPECT_EQ(json.format, OutputFormat::json);
  const EvalArguments ics = parse_eval_arguments({"--format=ics", "--timeline=t.svg", "f.schl"});
  EXPECT_EQ(ics.format, OutputFormat::ics);
  EXPECT_EQ(ics.timeline, "t.svg");
  EXPECT_EQ(parse_eval_arguments({"--format", "text", "f.schl"}).format, OutputFormat::text);
  EXPECT_EQ(parse_eval_arguments({"--version"}).action, EvalArguments::Action::version);
  // These cover an unknown format, an option given twice, an empty value, a missing value and a
  // misspelt option. Repeats are refused rather than letting the last one win.
  const std::vector<std::vector<std::string>> bad = {
      {"--format", "xml", "f.schl"},          {"--format", "json", "--format", "ics", "f.schl"},
      {"--timeline=", "f.schl"},              {"--timeline", "a.svg", "--timeline", "b.svg", "f.schl"},
      {"f.schl", "--format"},                 {"--formats=json", "f.schl"},
  };
  for (const auto& args : bad)
    EXPECT_EQ(parse_eval_arguments(args).action, EvalArguments::Action::bad) << ::testing::PrintToString(args);
}

}  // namespace
}  // namespace plenwick::eval

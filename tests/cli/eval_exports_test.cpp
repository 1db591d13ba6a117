#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/eval_arguments.h"
#include "cli/exports.h"
#include "cli/schedule_snapshot.h"
#include "cli/timeline_svg.h"
#include "model/minute_clock.h"

namespace plenwick::eval {
namespace {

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
  const Case cases[] = {
      {2026, {2026, 1, 2, 0, 0}},   {2026, {2026, 1, 1, 0, 0}},  {2026, {2026, 2, 1, 10, 30}},
      {2024, {2024, 2, 29, 23, 59}}, {2024, {2024, 3, 1, 0, 0}},  {2023, {2024, 1, 1, 0, 0}},
      {2023, {2023, 12, 31, 23, 59}}, {2020, {2026, 7, 15, 8, 5}}, {1999, {2000, 12, 31, 12, 0}},
  };
  for (const Case& c : cases) {
    ScheduleMap map;
    map.tasks.beginning_year = c.beginning_year;
    const double clock = minute_clock(map, fixed_local_time(static_cast<int>(c.local.year), c.local.month,
                                                            c.local.day, c.local.hour, c.local.minute));
    EXPECT_EQ(schedule_minute(c.beginning_year, c.local), clock) << format_civil(c.local);
    EXPECT_TRUE(same(civil_time(c.beginning_year, clock), c.local)) << format_civil(c.local) << " read back as "
                                                                    << format_civil(civil_time(c.beginning_year, clock));
  }
  EXPECT_EQ(format_civil(civil_time(2026, 0)), "2026-01-02 00:00");
  EXPECT_EQ(format_civil(civil_time(2026, 89.9)), "2026-01-02 01:29");
  EXPECT_EQ(format_civil(civil_time(2026, -0.5)), "2026-01-01 23:59");
  EXPECT_EQ(format_civil(civil_time(2026, 2147483648.0)), "6109-01-25 02:08");
}

TEST(DisplayText, ModelBytesBecomeValidUtf8) {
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
  EXPECT_EQ(event_uid("paint", 0), event_uid("paint", 0));
  EXPECT_NE(event_uid("paint", 0), event_uid("Paint", 0));
  EXPECT_NE(event_uid("paint", 0), event_uid("paint", 1));
  EXPECT_EQ(event_uid("paint", 1), event_uid("paint", 0).substr(0, 32) + "-2@plenwick");
}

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

TEST(Ics, LinesAreFoldedWithinOctetsAndTextIsEscaped) {
  std::string name = "tile; grout, seal\\ ";
  for (int i = 0; i < 30; ++i) name += "\xC3\xA9";  // two octets each
  const std::string ics = to_ics(one_task(name, 90, 90), 0);
  std::istringstream lines(ics);
  std::string line, unfolded;
  while (std::getline(lines, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    EXPECT_LE(line.size(), 75u) << line;
    const unsigned char first = static_cast<unsigned char>(line[line[0] == ' ' ? 1 : 0]);
    EXPECT_NE(first & 0xC0, 0x80) << "a fold inside a character: " << line;
    if (line[0] == ' ') unfolded += line.substr(1);
    else unfolded += "\n" + line;
  }
  EXPECT_NE(unfolded.find("\nSUMMARY:tile\\; grout\\, seal\\\\ \xC3\xA9"), std::string::npos) << unfolded;
  EXPECT_NE(unfolded.find("\nDTSTART:20260102T013000\n"), std::string::npos);
  EXPECT_EQ(unfolded.find("DTEND"), std::string::npos) << "a zero-minute event has no end";
  EXPECT_NE(unfolded.find("\nDTSTAMP:19700101T000000Z\n"), std::string::npos);
}

TEST(Ics, TasksWithoutBothBoundsOrOutsideTheCalendarHaveNoEvent) {
  ScheduleSnapshot s = one_task("late", 0, 60);
  s.tasks[1].kind = SpanKind::earliest_only;
  EXPECT_EQ(to_ics(s, 0).find("SUMMARY:late"), std::string::npos);
  s.tasks[1].kind = SpanKind::none;
  EXPECT_EQ(to_ics(s, 0).find("SUMMARY:late"), std::string::npos);
  s.beginning_year = 9999;
  s.tasks[1].kind = SpanKind::range;
  s.tasks[1].to = 600000;  // into the year 10000
  EXPECT_EQ(to_ics(s, 0).find("SUMMARY:late"), std::string::npos);
  EXPECT_NE(to_ics(s, 0).find("SUMMARY:start"), std::string::npos);
}

TEST(Json, TextIsEscaped) {
  const std::string json = to_json(one_task("say \"hi\"\\", 10, 20), "2026-01-02 00:00");
  EXPECT_NE(json.find("\"name\": \"say \\\"hi\\\"\\\\\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"start_from\": \"2026-01-02 00:10\", \"start_to\": \"2026-01-02 00:20\""),
            std::string::npos);
}

TEST(Timeline, NamesAreEscapedAndLongNamesCut) {
  const std::string svg = timeline_svg(one_task("<b>&" + std::string(200, 'x'), 10, 20), "2026-01-02 00:00");
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;b&gt;&amp;xxx"), std::string::npos);
  EXPECT_NE(svg.find("x\xE2\x80\xA6</text>"), std::string::npos) << "an ellipsis ends the cut name";
}

TEST(Timeline, AnEmptyScheduleStillDrawsAnAxisAndTheNowLine) {
  ScheduleSnapshot s;
  s.file = "empty.schl";
  s.beginning_year = 2026;
  s.now = 600;
  const std::string svg = timeline_svg(s, "2026-01-02 10:00");
  EXPECT_NE(svg.find("id=\"now\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"tick\""), std::string::npos);
  EXPECT_NE(svg.find("0 tasks"), std::string::npos);
}

TEST(WriteFileWhole, FailuresLeaveNothingBehind) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("plenwick-write-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::string error;
  EXPECT_FALSE(write_file_whole((folder / "missing" / "a.svg").string(), "x", error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(write_file_whole(folder.string(), "x", error));
  EXPECT_NE(error.find("folder"), std::string::npos) << error;
  const fs::path target = folder / "a.svg";
  EXPECT_TRUE(write_file_whole(target.string(), "picture", error)) << error;
  std::ifstream in(target);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "picture");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

TEST(EvalArguments, FormatTimelineAndVersion) {
  const EvalArguments json = parse_eval_arguments({"--format", "json", "f.schl"});
  EXPECT_EQ(json.action, EvalArguments::Action::evaluate);
  EXPECT_EQ(json.format, OutputFormat::json);
  const EvalArguments ics = parse_eval_arguments({"--format=ics", "--timeline=t.svg", "f.schl"});
  EXPECT_EQ(ics.format, OutputFormat::ics);
  EXPECT_EQ(ics.timeline, "t.svg");
  EXPECT_EQ(parse_eval_arguments({"--format", "text", "f.schl"}).format, OutputFormat::text);
  EXPECT_EQ(parse_eval_arguments({"--version"}).action, EvalArguments::Action::version);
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

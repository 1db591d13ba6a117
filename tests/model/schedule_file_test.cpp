/*
 * Runs the schedule reader and writer against real files in a temporary folder and compares bytes,
 * task names, links and messages. A typical test writes bytes with load_text, which loads them
 * while standard output is captured, sets save_path on the resulting map, calls write_schedule and
 * reads the saved file back. Others go straight to the number parsers, the problem texts, or the
 * stop token that can end a load early. Captured output and the stream chosen for the reader's
 * messages are shared by the whole process, so a capture has to be closed and the stream put back
 * before the next test.
 */
#include "model/schedule_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <stop_token>
#include <filesystem>
#include <vector>

#include "model/editing.h"
#include "tests/common/temp_dir.h"

namespace plenwick {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Loaded {
  std::unique_ptr<ScheduleMap> map;
  std::string out;  // what the reader wrote to standard output
};

// Each call overwrites in.schl in the given folder, so tests save under another name when they
// need to tell the two files apart.
Loaded load_text(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir.file("in.schl");
  write_file(path, bytes);
  ::testing::internal::CaptureStdout();
  auto map = load_schedule(path);
  // Braced initialisers run left to right, and the load is already finished here, so the captured
  // text holds what the reader wrote and nothing later.
  return {std::move(map), ::testing::internal::GetCapturedStdout()};
}

std::vector<std::string> task_names(const ScheduleMap& map) {
  std::vector<std::string> names;
  for (auto* t = map.tasks.first; t; t = t->next) names.push_back(t->name());
  return names;
}

// Unlike a view of names alone, this records whether each end found its task, so a link kept for a
// missing task can be told from a bound one.
struct LinkView {
  std::string from, to;
  bool from_bound, to_bound;
  int32_t minutes;
  bool operator==(const LinkView&) const = default;
};

std::vector<LinkView> links(const ScheduleMap& map) {
  std::vector<LinkView> out;
  // The names come from the link itself, not through its task pointers, because either pointer may
  // be null here.
  for (auto* r = map.relations.first; r; r = r->next)
    out.push_back({r->from_name(), r->to_name(),
                   r->from != nullptr, r->to != nullptr, r->minutes});
  return out;
}

// Why the file at `path` does not load, as load_schedule tells it.
std::string file_problem(const std::string& path) {
  // The starting text tells "never set" apart from the empty string, which is the expected answer
  // for a file that loads.
  std::string problem = "not told";
  ::testing::internal::CaptureStdout();
  load_schedule(path, &problem);
  ::testing::internal::GetCapturedStdout();
  return problem;
}

// Why the bytes do not load, as load_schedule_text tells it.
std::string text_problem(const std::string& bytes) {
  std::string problem = "not told";
  load_schedule_text(bytes, &problem);
  return problem;
}

// There is no newline after the last link, and the byte comparisons below depend on that.
const char* const example_text =
    "2012\nmap configuration\nBasic Element:\nwash(0,0)\ndry(0,0)\nBasic Relation:\n(wash,dry)={90}";

TEST(ScheduleFile, WritesTheExampleByteForByte) {
  TempDir dir;
  auto loaded = load_text(dir, example_text);
  ASSERT_TRUE(loaded.out.empty());
  // The writer takes its target from save_path, so it must be set before each save to a new place.
  loaded.map->save_path = dir.file("out.schl");
  ASSERT_TRUE(write_schedule(*loaded.map));
  EXPECT_EQ(read_file(dir.file("out.schl")), example_text);
}

TEST(ScheduleFile, RoundTripKeepsYearTasksNumbersAndLinkOrder) {
  TempDir dir;
  // The input gathers what a careless writer would lose: a negative second number, a value of
  // seven digits (a stream's default format would print 1234567 as 1.23457e+06), two links between
  // the same tasks, and a link to "gone", which is no task.
  auto loaded = load_text(dir,
                          "1999\nmap configuration\nBasic Element:\na(12,-3)\nb(1234567,0)\nc(0,7)\n"
                          "Basic Relation:\n(a,b)={5}\n(b,c)={0}\n(a,b)={7}\n(c,gone)={9}");
  ScheduleMap& map = *loaded.map;
  map.save_path = dir.file("again.schl");
  ASSERT_TRUE(write_schedule(map));
  EXPECT_EQ(read_file(map.save_path),
            "1999\nmap configuration\nBasic Element:\na(12,-3)\nb(1234567,0)\nc(0,7)\n"
            "Basic Relation:\n(a,b)={5}\n(b,c)={0}\n(a,b)={7}\n(c,gone)={9}");
  auto again = load_schedule(map.save_path);
  EXPECT_EQ(again->tasks.beginning_year.load(), 1999);
  EXPECT_EQ(task_names(*again), (std::vector<std::string>{"a", "b", "c"}));
  // Compares the reloaded links with the first load, bound flags included, so the link to "gone"
  // must come back unbound and in its old place.
  EXPECT_EQ(links(*again), links(map));
}

TEST(ScheduleFile, EmptyScheduleIsFourLinesAndReadsBack) {
  TempDir dir;
  auto loaded = load_text(dir, "2020\nmap configuration\nBasic Element:\nBasic Relation:\n");
  EXPECT_EQ(loaded.map->tasks.count.load(), 0);
  EXPECT_EQ(loaded.map->relations.count.load(), 0);
  EXPECT_EQ(loaded.map->tasks_done.load(), 0.0);
  // The value is 2^31, which a double holds exactly, so comparing for equality is sound.
  EXPECT_EQ(loaded.map->task_seconds.load(), 2147483648.0);
  EXPECT_FALSE(loaded.map->evaluated.load());
  loaded.map->save_path = dir.file("out.schl");
  ASSERT_TRUE(write_schedule(*loaded.map));
  // Without links the file ends in a newline after "Basic Relation:"; with links the newline
  // stands before each one and the last line has none.
  EXPECT_EQ(read_file(loaded.map->save_path), "2020\nmap configuration\nBasic Element:\nBasic Relation:\n");
}

TEST(ScheduleFile, ReaderCases) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> tasks;
    std::vector<LinkView> links;
  };
  const std::string head = "2012\nmap configuration\nBasic Element:\n";
  // In the row of missing separators, "plain" is a task without numbers, the blank line is skipped
  // and "no brackets" gives no link. "(A" makes a link whose second name is empty and whose ends
  // are both unbound, since no task is called "A". "(v,w" and "(v,w)=5" bind both ends but have no
  // brace, so their minutes are 0.
  const Case cases[] = {
      {"CR LF line ends", "2012\r\nmap configuration\r\nBasic Element:\r\nA(0,0)\r\nB(0,0)\r\nBasic Relation:\r\n(A,B)={15}\r\n",
       {"A", "B"}, {{"A", "B", true, true, 15}}},
      {"names with separators", head + "a,b)(1,2)\nx)(0,0)\ny,z(0,0)\nBasic Relation:\n(x),y,z)={4}\n",
       {"a,b)", "x)", "y,z"}, {{"x)", "y,z", true, true, 4}}},
      {"second name keeps a comma", head + "p(0,0)\nq,r(0,0)\nBasic Relation:\n(p,q,r)={6}",
       {"p", "q,r"}, {{"p", "q,r", true, true, 6}}},
      {"empty and zero minutes", head + "A(0,0)\nB(0,0)\nBasic Relation:\n(A,B)={}\n(B,A)={0}",
       {"A", "B"}, {{"A", "B", true, true, 0}, {"B", "A", true, true, 0}}},
      {"duplicate names bind to the first", head + "A(0,0)\nA(1,1)\nB(0,0)\nBasic Relation:\n(A,B)={1}\n(A,B)={2}",
       {"A", "A", "B"}, {{"A", "B", true, true, 1}, {"A", "B", true, true, 2}}},
      {"links to missing tasks", head + "A(0,0)\nBasic Relation:\n(A,Z)={3}\n(Y,A)={4}",
       {"A"}, {{"A", "Z", true, false, 3}, {"Y", "A", false, true, 4}}},
      {"blank lines before the year", "\n\n  2012\nmap configuration\nBasic Element:\nA(0,0)\nBasic Relation:\n",
       {"A"}, {}},
      {"unclosed element section", head + "A(0,0)\nB(0,0)\n", {"A", "B"}, {}},
      {"missing separators", head + "plain\nv(5\nw(1,2\n\nBasic Relation:\nno brackets\n(A\n(v,w\n(v,w)=5\n",
       {"plain", "v", "w"}, {{"A", "", false, false, 0}, {"v", "w", true, true, 0}, {"v", "w", true, true, 0}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto loaded = load_text(dir, c.bytes);
    // Odd lines in the body are taken as they come and without a message; those belong to the
    // header checks.
    EXPECT_EQ(loaded.out, "") << c.what;
    EXPECT_EQ(task_names(*loaded.map), c.tasks) << c.what;
    EXPECT_EQ(links(*loaded.map), c.links) << c.what;
    // Holds for the row with blank lines and spaces before the year as well, since leading white
    // space is skipped.
    EXPECT_EQ(loaded.map->tasks.beginning_year.load(), 2012) << c.what;
  }
}

TEST(ScheduleFile, TaskNumbers) {
  TempDir dir;
  // Characters that are not digits are passed over, so "x9y" is 9, and an empty field is 0. A
  // minus sign counts only in front of the number: "1-" is 1.
  auto loaded = load_text(dir, "1\nmap configuration\nBasic Element:\nA(42,7)\nB(,)\nC(x9y,1-)\nBasic Relation:\n");
  const ScheduleMap& map = *loaded.map;
  EXPECT_EQ(map.tasks.at(0)->value, 42.0);
  EXPECT_EQ(map.tasks.at(0)->aux, 7);
  EXPECT_EQ(map.tasks.at(1)->value, 0.0);
  EXPECT_EQ(map.tasks.at(2)->value, 9.0);
  EXPECT_EQ(map.tasks.at(2)->aux, 1);
}

TEST(ScheduleFile, NumberFieldRule) {
  struct Case { const char* field; int32_t value; };
  // This is the rule for a link's minutes. It differs from the one for task numbers once the range
  // is left: "12147483648" gives the minimum here but -737418240 from parse_wrapping_field.
  const Case cases[] = {
      {"", 0}, {"0", 0}, {"90", 90}, {"000123", 123}, {"2147483647", 2147483647},
      // a running sum past the int32 range becomes the minimum, and stays there
      {"2147483648", INT32_MIN}, {"12147483648", INT32_MIN}, {"99999999999999999999999999999999", INT32_MIN},
      {"-15", -15}, {"1a2", 12}};
  for (const Case& c : cases) EXPECT_EQ(parse_number_field(c.field), c.value) << c.field;
}

TEST(ScheduleFile, MalformedHeaders) {
  struct Case { const char* what; std::string bytes; std::string out; int year; };
  // The sections below the bad line are well formed on purpose: the counts checked later show that
  // reading stops at the header. The year read before the fault is kept, while a missing year line
  // leaves 0. The two messages also end differently, one in a space and the other in a newline.
  const Case cases[] = {
      {"second line", "2012\nmap config\nBasic Element:\nA(0,0)\nBasic Relation:\n(A,A)={1}",
       "Error handler : The file is not correct format ! ", 2012},
      {"third line", "2012\nmap configuration\nBasic Elements:\nA(0,0)\nBasic Relation:\n(A,A)={1}",
       "Error handling : file is not right format !\n", 2012},
      {"year line missing", "map configuration\nBasic Element:\nBasic Relation:\n",
       "Error handler : The file is not correct format ! ", 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto loaded = load_text(dir, c.bytes);
    EXPECT_EQ(loaded.out, c.out) << c.what;
    EXPECT_EQ(loaded.map->tasks.count.load(), 0) << c.what;
    EXPECT_EQ(loaded.map->relations.count.load(), 0) << c.what;
    EXPECT_EQ(loaded.map->tasks.beginning_year.load(), c.year) << c.what;
  }
}

TEST(ScheduleFile, MissingFileGivesAnEmptyScheduleAndTheMessage) {
  ::testing::internal::CaptureStdout();
  auto map = load_schedule("/nonexistent/plenwick/file.schl");
  // A file that cannot be opened gives the same message as one with a wrong second line; the
  // problem text is what tells them apart.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), not_correct_format_text);
  EXPECT_EQ(map->tasks.count.load(), 0);
  EXPECT_EQ(map->relations.count.load(), 0);
  EXPECT_EQ(map->tasks.beginning_year.load(), 0);
  // The path is recorded although nothing was read from it.
  EXPECT_EQ(map->load_path, "/nonexistent/plenwick/file.schl");
}

TEST(ScheduleFile, FailedSaveReportsAndKeepsTheOldFile) {
  TempDir dir;
  auto loaded = load_text(dir, example_text);
  std::filesystem::create_directory(dir.path() / "locked");
  const std::string target = dir.file("locked/keep.schl");
  write_file(target, "precious");
  // Without write permission on the folder no new file can be created in it and no entry replaced.
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  loaded.map->save_path = target;
  std::string why;
  if (::geteuid() == 0) {
    // root writes anywhere; a folder that does not exist fails for everyone
    loaded.map->save_path = dir.file("no/such/folder/x.schl");
  }
  EXPECT_FALSE(write_schedule(*loaded.map, &why));
  EXPECT_FALSE(why.empty());
  // Whichever way the save failed, the earlier content must be whole, so the target may not be
  // emptied before the new bytes are ready.
  EXPECT_EQ(read_file(target), "precious");
  // Write permission has to come back before the folder's contents can be deleted.
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_all);
  // A single entry means that the failed save left no partial file beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "locked"), {}), 1);
}

TEST(ScheduleFile, SaveReplacesAnExistingFileWhole) {
  TempDir dir;
  auto loaded = load_text(dir, example_text);
  const std::string target = dir.file("old.schl");
  // The old content is much longer than the new, so writing over it without cutting it short would
  // leave a tail of 'x'.
  write_file(target, std::string(10000, 'x'));
  loaded.map->save_path = target;
  ASSERT_TRUE(write_schedule(*loaded.map));
  EXPECT_EQ(read_file(target), example_text);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // in.schl, old.schl
}

TEST(ScheduleFile, WriterKeepsNamesOfLinksToMissingTasksAfterEdits) {
  TempDir dir;
  auto loaded = load_text(dir, "2012\nmap configuration\nBasic Element:\nA(0,0)\nBasic Relation:\n(A,Z)={3}");
  ScheduleMap& map = *loaded.map;
  // Adds task "B" and a bound link after the unbound one. The edit must neither drop the link to
  // "Z" nor turn "Z" into a task, and the old link stays first in the file.
  set_link(map, "A", "B", 5);
  map.save_path = dir.file("out.schl");
  ASSERT_TRUE(write_schedule(map));
  EXPECT_EQ(read_file(map.save_path),
            "2012\nmap configuration\nBasic Element:\nA(0,0)\nB(0,0)\nBasic Relation:\n(A,Z)={3}\n(A,B)={5}");
}

TEST(ScheduleFile, TaskValueAndAuxWrapIn32BitArithmetic) {
  struct Case { const char* field; int32_t value; };
  // The results are the number less a multiple of 2^32 = 4294967296: 10000000000 - 2 * 4294967296
  // = 1410065408, and 12147483648 - 3 * 4294967296 = -737418240. The longest row is beyond a
  // double's exact range, so the sum has to be kept in integers.
  const Case cases[] = {
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},             // one past the top wraps to the bottom
      {"4294967295", -1},
      {"4294967296", 0},
      {"4294967297", 1},
      {"12147483648", -737418240},           // 12147483648 mod 2^32, as int32
      {"10000000000", 1410065408},           // 10^10 mod 2^32
      {"99999999999999999999", 1661992959},  // (10^20 - 1) mod 2^32, as int32
      {"999999999999999999999999999999", 1073741823},  // past what a double holds exactly
      {"-15", -15}, {"1a2", 12}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(parse_wrapping_field(c.field), c.value) << c.field;
  TempDir dir;
  // The same rule seen through a whole file: the value 4294967297 wraps to 1 and the second number
  // 2147483648 to the minimum.
  auto loaded = load_text(dir, "1\nmap configuration\nBasic Element:\nA(4294967297,2147483648)\nBasic Relation:\n"
                               "(A,A)={2147483648}");
  EXPECT_EQ(loaded.map->tasks.at(0)->value, 1.0);
  EXPECT_EQ(loaded.map->tasks.at(0)->aux, INT32_MIN);
  EXPECT_EQ(loaded.map->relations.first->minutes, INT32_MIN);  // the minutes keep their own rule
}

// Every value the reader can make comes back from a save and a reload, and
// the line of a value below 10^6 stays as it was.
TEST(ScheduleFile, EveryTaskValueSurvivesSavingAndReloading) {
  struct Case { const char* field; const char* saved; double value; };
  // 999999 and 1000000 lie on either side of the point where a stream's default format turns to an
  // exponent, 1e+06. 3000000000 - 4294967296 = -1294967296, so that row is saved under a different
  // text than it was read from but with the same value.
  const Case cases[] = {
      {"0", "0", 0},
      {"999999", "999999", 999999},
      {"1000000", "1000000", 1000000},
      {"2147483647", "2147483647", 2147483647},
      {"3000000000", "-1294967296", -1294967296},  // wrapped: written with its sign
      {"4294967295", "-1", -1},
      {"-15", "-15", -15},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto loaded = load_text(dir, std::string("1\nmap configuration\nBasic Element:\nA(") + c.field +
                                     ",0)\nBasic Relation:\n");
    ASSERT_EQ(loaded.map->tasks.at(0)->value, c.value);
    for (int round = 0; round < 2; ++round) {  // a second save must not compound anything
      loaded.map->save_path = dir.file("saved.schl");
      std::string error;
      ASSERT_TRUE(write_schedule(*loaded.map, &error)) << error;
      EXPECT_EQ(read_file(dir.file("saved.schl")),
                std::string("1\nmap configuration\nBasic Element:\nA(") + c.saved + ",0)\nBasic Relation:\n");
      // The next round starts from the saved bytes, so the second save works on what the first one
      // wrote, and -1294967296 is now read with its sign.
      loaded = load_text(dir, read_file(dir.file("saved.schl")));
      EXPECT_EQ(loaded.map->tasks.at(0)->value, c.value);
    }
  }
}

TEST(ScheduleFile, Utf8AndAsciiFilesReadAndSaveByteForByte) {
  // The second file has names with characters of two, three and four bytes in UTF-8, in tasks and
  // links alike.
  const std::string files[] = {
      example_text,
      "2024\nmap configuration\nBasic Element:\nCaf\xC3\xA9(0,0)\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82(0,0)\n"
      "\xE6\x97\xA5\xE6\x9C\xAC(0,0)\ntea \xF0\x9F\x98\x80(0,0)\nBasic Relation:\n"
      "(Caf\xC3\xA9,\xE6\x97\xA5\xE6\x9C\xAC)={5}\n(tea \xF0\x9F\x98\x80,\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82)={7}",
  };
  for (const std::string& bytes : files) {
    TempDir dir;
    auto loaded = load_text(dir, bytes);
    // A bound end shows that the name in the link still equals the name in the task line after
    // decoding.
    for (const LinkView& l : links(*loaded.map)) EXPECT_TRUE(l.from_bound && l.to_bound) << l.from;
    loaded.map->save_path = dir.file("out.schl");
    ASSERT_TRUE(write_schedule(*loaded.map));
    EXPECT_EQ(read_file(dir.file("out.schl")), bytes);
  }
}

TEST(ScheduleFile, NamesThatAreNotUtf8AreReadAsWindows1252NameByName) {
  TempDir dir;
  // "Caf\xE9" and "\x80uro \x81" were written on a Windows code page; "na\xC3\xAFve" is UTF-8.
  auto loaded = load_text(dir, "2012\nmap configuration\nBasic Element:\nCaf\xE9(0,0)\nna\xC3\xAFve(0,0)\n\x80uro \x81(0,0)\n"
                               "Basic Relation:\n(Caf\xE9,na\xC3\xAFve)={1}\n(na\xC3\xAFve,\x80uro \x81)={2}\n(Caf\xE9,gh\xF6st)={3}");
  // The choice is made for each name on its own. The lone byte E9 is not valid UTF-8 and becomes
  // C3 A9; 80 becomes the euro sign, E2 82 AC; 81 has no character in Windows-1252 and becomes the
  // control code U+0081, C2 81. The name that was already UTF-8 stays as it is, where a choice for
  // the whole file would encode it twice.
  EXPECT_EQ(task_names(*loaded.map),
            (std::vector<std::string>{"Caf\xC3\xA9", "na\xC3\xAFve", "\xE2\x82\xACuro \xC2\x81"}));
  // Link names go through the same conversion as task names, so they still bind; "gh\xF6st" is
  // converted too, though no task has that name.
  EXPECT_EQ(links(*loaded.map), (std::vector<LinkView>{{"Caf\xC3\xA9", "na\xC3\xAFve", true, true, 1},
                                                        {"na\xC3\xAFve", "\xE2\x82\xACuro \xC2\x81", true, true, 2},
                                                        {"Caf\xC3\xA9", "gh\xC3\xB6st", true, false, 3}}));
  loaded.map->save_path = dir.file("out.schl");
  ASSERT_TRUE(write_schedule(*loaded.map));
  // The save is in UTF-8 throughout, so a file of mixed encodings does not come back byte for
  // byte.
  EXPECT_EQ(read_file(dir.file("out.schl")),
            "2012\nmap configuration\nBasic Element:\nCaf\xC3\xA9(0,0)\nna\xC3\xAFve(0,0)\n\xE2\x82\xACuro \xC2\x81(0,0)\n"
            "Basic Relation:\n(Caf\xC3\xA9,na\xC3\xAFve)={1}\n(na\xC3\xAFve,\xE2\x82\xACuro \xC2\x81)={2}\n"
            "(Caf\xC3\xA9,gh\xC3\xB6st)={3}");
}

TEST(ScheduleFile, ProblemsTheUserIsToldAbout) {
  TempDir dir;
  // The folder carries the file extension, so its name alone doesn't give it away.
  std::filesystem::create_directory(dir.path() / "folder.schl");
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no such file
    std::string problem;
  };
  // The folder row has null bytes because the folder already exists and no file may be written
  // there. The last row lacks a "Basic Relation:" line and still loads without a problem.
  const Case cases[] = {
      {"missing.schl", nullptr, problem_missing},
      {"folder.schl", nullptr, problem_folder},
      {"empty.schl", "", problem_empty},
      {"second.schl", "2012\nmap config\nBasic Element:\n", problem_no_map_configuration},
      {"no-year.schl", "map configuration\nBasic Element:\n", problem_no_map_configuration},
      {"third.schl", "2012\nmap configuration\nBasic Elements:\n", problem_no_basic_element},
      {"good.schl", "2012\nmap configuration\nBasic Element:\nBasic Relation:\n", ""},
      {"crlf.schl", "2012\r\nmap configuration\r\nBasic Element:\r\nA(0,0)\r\n", ""},
  };
  for (const Case& c : cases) {
    if (c.bytes) write_file(dir.file(c.name), c.bytes);
    EXPECT_EQ(file_problem(dir.file(c.name)), c.problem) << c.name;
    // The text loader has no path to fail on, so it is compared only where there are bytes; both
    // loaders must then give the same reason.
    if (c.bytes) {
      EXPECT_EQ(text_problem(c.bytes), c.problem) << c.name;
    }
  }
  // Needs empty.schl, which the loop has written: a path below a regular file fails with ENOTDIR,
  // and the system's own wording is passed on.
  EXPECT_EQ(file_problem(dir.file("empty.schl/below")), std::strerror(ENOTDIR));
}

// A pipe without a writer, a device: refused at once, never read (reading
// the pipe would wait for ever), and the schedule comes out empty.
TEST(ScheduleFile, APipeOrADeviceIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.file("fifo.schl");
  // An assertion, because without the pipe the loop would be testing a missing file, which has a
  // different problem text.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    EXPECT_EQ(file_problem(path), problem_not_regular) << path;
    ::testing::internal::CaptureStdout();
    auto map = load_schedule(path);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(map->tasks.count.load(), 0) << path;
    EXPECT_EQ(map->relations.first, nullptr) << path;
  }
}

}  // namespace
}  // namespace plenwick

namespace plenwick {
namespace {

// A stop request ends a load at any stage; the result is then null and
// nothing is written. Without one, the same bytes load whole.
TEST(ScheduleFile, AStopRequestEndsTheLoad) {
  // Builds a chain of 10000 tasks and 9999 links, each task linked to the one after it, so that
  // the load has long stages for both sections.
  std::string big = "2024\nmap configuration\nBasic Element:\n";
  for (int i = 0; i < 10000; ++i) big += "t" + std::to_string(i) + "(0,0)\n";
  big += "Basic Relation:";
  for (int i = 1; i < 10000; ++i) big += "\n(t" + std::to_string(i - 1) + ",t" + std::to_string(i) + ")={5}";
  struct Case {
    const char* what;
    std::string text;
    bool stop;
    bool loads;
  };
  // The expected result is a null pointer, not an empty schedule, when a load is stopped. The last
  // row is the exception: its header fails first, so an empty schedule comes back despite the
  // request.
  const Case cases[] = {
      {"a large schedule, not stopped", big, false, true},
      {"a large schedule, stopped", big, true, false},
      {"the example, stopped before it began", example_text, true, false},
      {"a bad header, stopped", "x\n", true, true},  // nothing to read: told at once
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::stop_source source;
    // The stop is requested before the load begins, which keeps the outcome independent of timing.
    if (c.stop) source.request_stop();
    const std::string path = dir.file("stop.schl");
    write_file(path, c.text);
    ::testing::internal::CaptureStdout();
    std::unique_ptr<ScheduleMap> from_file = load_schedule(path, nullptr, source.get_token());
    const std::string said = ::testing::internal::GetCapturedStdout();
    // The same token goes to both loaders, so the file and the text path must agree on whether the
    // load ends.
    std::unique_ptr<ScheduleMap> from_text = load_schedule_text(c.text, nullptr, source.get_token());
    EXPECT_EQ(from_file != nullptr, c.loads) << c.what;
    EXPECT_EQ(from_text != nullptr, c.loads) << c.what;
    // The silence is checked for stopped loads alone, because the bad header does write its
    // message.
    if (!c.loads) {
      EXPECT_EQ(said, "") << c.what;
    }
  }
}

// The reader's messages go to standard output unless a program that writes
// no trace sends them to standard error.
TEST(ScheduleFile, TheReadersMessagesGoWhereTheProgramSendsThem) {
  struct Case {
    std::ostream* to;
    std::string out, err;
  };
  // Standard output comes last so that the setting is back at its default when the test ends;
  // other tests capture the messages there.
  const Case cases[] = {{&std::cerr, "", not_correct_format_text}, {&std::cout, not_correct_format_text, ""}};
  for (const Case& c : cases) {
    // Choosing the stream before the capture starts works because GoogleTest redirects the file
    // descriptor underneath and leaves the stream object as it is.
    send_reader_messages_to(*c.to);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    load_schedule("/nonexistent/plenwick/file.schl");
    // Both streams are checked in each row, so a message written to the two of them at once would
    // fail as well.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
  }
}

}  // namespace
}  // namespace plenwick

// The reader against the plain line-by-line reader of
// reference_schedule_reader.h, on odd bytes: the year, the tasks, the task
// lines, the links with their bindings, the message and the problem must be
// the same, read from a file and from the bytes.
#include <gtest/gtest.h>

#include <random>

#include "model/schedule_file.h"
#include "tests/common/temp_dir.h"
#include "tests/model/reference_schedule_reader.h"

namespace plenwick {
namespace {

using testing::Reading;

// The task a link end must be bound to: the first of its name.
const BasicElement* first_named(const ScheduleMap& map, const std::string& name) {
  for (const BasicElement* t = map.tasks.first; t; t = t->next)
    if (t->name_ref() == name) return t;
  return nullptr;
}

Reading reading_of(const ScheduleMap& map, std::string message, std::string problem) {
  Reading r;
  r.year = map.tasks.beginning_year.load();
  for (const BasicElement* t = map.tasks.first; t; t = t->next) r.tasks.push_back({t->name(), t->value, t->aux});
  r.task_lines = map.task_lines;
  for (const BasicRelation* l = map.relations.first; l; l = l->next) {
    // An end bound to any task but the first of its name reads as unbound.
    const bool from_bound = l->from && l->from == first_named(map, l->from_name());
    const bool to_bound = l->to && l->to == first_named(map, l->to_name());
    r.links.push_back({l->from_name(), l->to_name(), from_bound, to_bound, l->minutes});
  }
  r.message = std::move(message);
  r.problem = std::move(problem);
  return r;
}

Reading read_from_file(const testing::TempDir& dir, const std::string& bytes) {
  const std::string path = dir.file("odd.schl");
  testing::write_file(path, bytes);
  std::string problem = "not told";
  ::testing::internal::CaptureStdout();
  auto map = load_schedule(path, &problem);
  std::string message = ::testing::internal::GetCapturedStdout();
  return reading_of(*map, std::move(message), std::move(problem));
}

Reading read_from_bytes(const std::string& bytes) {
  std::string problem = "not told";
  ::testing::internal::CaptureStdout();
  auto map = load_schedule_text(bytes, &problem);
  std::string message = ::testing::internal::GetCapturedStdout();
  return reading_of(*map, std::move(message), std::move(problem));
}

// Both entries read the bytes as the reference does; only the file's reader
// writes the message.
void expect_read_as_the_reference(const testing::TempDir& dir, const std::string& bytes) {
  Reading expected = testing::reference_reading(bytes);
  const Reading from_file = read_from_file(dir, bytes);
  EXPECT_EQ(from_file, expected) << "bytes [" << bytes << "]\n--- read\n"
                                 << from_file.describe() << "--- expected\n"
                                 << expected.describe();
  expected.message.clear();
  const Reading from_bytes = read_from_bytes(bytes);
  EXPECT_EQ(from_bytes, expected) << "bytes [" << bytes << "]\n--- read\n"
                                  << from_bytes.describe() << "--- expected\n"
                                  << expected.describe();
}

// All the bytes of a literal, NUL bytes included.
template <size_t N>
std::string with_nul(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

const std::string rest_of_file = "\nmap configuration\nBasic Element:\nA(1,2)\nB(3,4)\nBasic Relation:\n(A,B)={5}";

TEST(ScheduleReaderAgainstReference, FirstLines) {
  const char* const first_lines[] = {
      "2012", " 2012", "\t\n\n2012", "\r\n\r\n2012", "\v\f\r2012", "+2012", "-5", "-0", "007", "0x10", "12abc",
      "1,000", "1.5", "2012 trailing words", "2147483647", "2147483648", "-2147483648", "-2147483649",
      "99999999999999999999", "-99999999999999999999", "00000000000000000000042", "-", "+", "+-1", "- 1",
      "", "abc", "\xA0" "2012", "2012\r", "2012\r\r", "map configuration"};
  testing::TempDir dir;
  for (const char* first : first_lines) {
    SCOPED_TRACE(first);
    expect_read_as_the_reference(dir, first + rest_of_file);
    expect_read_as_the_reference(dir, first);  // the whole file
  }
}

TEST(ScheduleReaderAgainstReference, Headers) {
  const std::string cases[] = {
      "",
      "\n",
      "   ",
      "2012",
      "2012\n",
      "2012\nmap configuration",
      "2012\nmap configuration\n",
      "2012\nmap configuration\nBasic Element:",
      "2012\r\nmap configuration\r\nBasic Element:\r\n",
      "2012\nmap configuration\r\r\nBasic Element:\n",
      "2012\nmap configuration \nBasic Element:\n",
      "2012\nmap configuration\nBasic Element: \n",
      "2012\nmap configuration\nbasic element:\nA(0,0)\n",
      "2012\n\nmap configuration\nBasic Element:\n",
      "2012 map configuration\nBasic Element:\n",
      with_nul("2012\nmap\0configuration\nBasic Element:\n"),
      "2012\rmap configuration\rBasic Element:\rA(0,0)\r",
  };
  testing::TempDir dir;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    expect_read_as_the_reference(dir, bytes);
  }
}

TEST(ScheduleReaderAgainstReference, TaskLines) {
  const std::string cases[] = {
      "", "\r", " ", "\t", "(1,2)", "A", "A(", "A(1", "A(1,", "A(1,2", "A)1,2(", "A(1)2,3)", "A(,)", "A(-1,-2)",
      "A( -3,- 4)", "A(\t-3, x)", "A(1,2)(3,4)", "A(4294967297,99999999999999999999)", "Caf\xE9(0,0)",
      "Caf\xC3\xA9(0,0)", "\xC3(0,0)", "Basic Relation: ", "basic relation:", "A,B(1,2)", "A(1,2)\r\r",
      with_nul("A\0B(1,2)"), "A(0,0)", "A(5,5)"};
  testing::TempDir dir;
  const std::string head = "2012\nmap configuration\nBasic Element:\n";
  for (const std::string& line : cases) {
    SCOPED_TRACE(line);
    expect_read_as_the_reference(dir, head + line + "\nA(0,0)\nBasic Relation:\n(A,A)={1}");
    expect_read_as_the_reference(dir, head + line);  // the last line of an unclosed section
    expect_read_as_the_reference(dir, head + line + "\r\n");
  }
}

TEST(ScheduleReaderAgainstReference, LinkLines) {
  const std::string cases[] = {
      "", "\r", "no paren", "(", "(A", "(A,", "(A,B", "(A,B)", "(A,B)=", "(A,B)={", "(A,B)={5", "(A,B){5}",
      "(A,B)=5}", "(A,B)={-5}", "(A,B)={ -5}", "(A,B)={5-}", "(A,B)={1}{2}", "x(A,B)={1}", "(A,B,C)={1}",
      "((A,B)={1}", "(A),B)={1}", "(,)={1}", "(A,)={1}", "(,B)={1}", "Basic Relation:", "(A,B)={99999999999}",
      "(A,B)={2147483648}", "(A,B)={-2147483648}", "(Caf\xE9,A)={1}", "(A,Caf\xC3\xA9)={1}", "(\xC3,A)={1}",
      "(A,B)={1}\r", "(A,Z)={3}", "(Z,A)={3}", "(Z,Y)={3}", "(A,B)=}1{", "(A B)={1}", with_nul("(A,\0)={1}")};
  testing::TempDir dir;
  // Tasks named like several of the link lines' ends, one name twice, one empty.
  const std::string head =
      "2012\nmap configuration\nBasic Element:\nA(0,0)\nB(0,0)\nCaf\xE9(0,0)\nA(1,1)\nB,C(0,0)\n(0,0)\n"
      "Basic Relation:\n";
  for (const std::string& line : cases) {
    SCOPED_TRACE(line);
    expect_read_as_the_reference(dir, head + "(A,B)={7}\n" + line + "\n(B,A)={8}");
    expect_read_as_the_reference(dir, head + line);
    expect_read_as_the_reference(dir, head + line + "\n");
  }
}

// Files put together at random from pieces of schedule lines, with every kind
// of line end: whatever the reader makes of them, it makes what the
// reference makes.
TEST(ScheduleReaderAgainstReference, RandomPieces) {
  const std::string pieces[] = {
      "2012", "-7", " ", "map configuration", "Basic Element:", "Basic Relation:", "A", "B", "Caf\xE9", "\xC3",
      "(", ")", ",", "{", "}", "=", "-", "1", "42", "4294967297", "2147483648", "x", "\t", ""};
  const std::string line_ends[] = {"\n", "\r\n", "\r", "\n\n", ""};
  std::mt19937 random(20240601);
  auto pick = [&random](size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); };
  testing::TempDir dir;
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // Most files get a good header, so the task and link lines are read.
    if (pick(4) != 0) bytes = "2012\nmap configuration\nBasic Element:\n";
    const size_t lines = pick(12);
    for (size_t l = 0; l < lines; ++l) {
      if (pick(6) == 0) {
        bytes += "Basic Relation:";
      } else {
        for (size_t p = pick(7); p > 0; --p) bytes += pieces[pick(std::size(pieces))];
      }
      bytes += line_ends[pick(std::size(line_ends))];
    }
    SCOPED_TRACE(round);
    expect_read_as_the_reference(dir, bytes);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace plenwick

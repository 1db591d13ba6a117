/*
 * Turns schedule bytes into a Reading in three steps. read_header takes the year and checks the
 * two fixed lines; if either is wrong, the reading ends there with a message and a problem.
 * Otherwise the same stream runs on through the task lines up to "Basic Relation:", and a fresh
 * stream then finds that line again and reads the links. Tasks must be complete before the links,
 * because a link's bound flags come from searching the tasks already collected.
 */
#include "tests/model/reference_schedule_reader.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "model/schedule.h"
#include "model/schedule_file.h"
#include "base/text_codec.h"

namespace plenwick::testing {
namespace {

bool read_line(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // Drops one carriage return, so lines ending in CR LF compare equal to the plain section titles.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::string slice(const std::string& s, size_t begin, size_t end) {
  if (begin >= s.size()) return {};
  // A missing or misplaced end means the rest of the string, so "v(5" still yields 5.
  if (end == std::string::npos || end < begin) end = s.size();
  return s.substr(begin, end - begin);
}

size_t find_from(const std::string& s, char c, size_t from) {
  return from == std::string::npos ? std::string::npos : s.find(c, from);
}

bool negated(const std::string& field) {
  const size_t lead = field.find_first_not_of(" \t");
  return lead != std::string::npos && field[lead] == '-';
}

// The digits right to left, each added at its place as a double; a sum
// outside the int32 range becomes its minimum.
int32_t number_field(const std::string& field) {
  // Worked on "12147483648": the last ten digits reach 2147483648, which becomes -2147483648; the
  // leading 1 then adds 10^10, giving 7852516352, again out of range, so the minimum stays.
  int32_t sum = 0;
  double place = 1;
  for (auto c = field.rbegin(); c != field.rend(); ++c) {
    if (*c < '0' || *c > '9') continue;
    // Zeros are skipped because in a very long field place grows to infinity, and 0 times infinity
    // is NaN.
    if (*c != '0') sum = integer_view(sum + (*c - '0') * place);
    place *= 10;
  }
  // Negating in unsigned arithmetic avoids signed overflow for the minimum, which maps to itself.
  return negated(field) ? static_cast<int32_t>(0u - static_cast<uint32_t>(sum)) : sum;
}

// The digits right to left, summed modulo 2^32.
int32_t wrapping_field(const std::string& field) {
  uint32_t sum = 0;
  // place wraps too: 10^32 is a multiple of 2^32, so digits beyond the 32nd from the right add
  // nothing.
  uint32_t place = 1;
  for (auto c = field.rbegin(); c != field.rend(); ++c) {
    if (*c < '0' || *c > '9') continue;
    sum += static_cast<uint32_t>(*c - '0') * place;
    place *= 10u;
  }
  return static_cast<int32_t>(negated(field) ? 0u - sum : sum);
}

enum class Header { ok, not_correct_format, not_right_format };

Header read_header(std::istream& in, Reading& r) {
  // A global locale with digit grouping would otherwise change how the year is parsed.
  in.imbue(std::locale::classic());
  int year = 0;
  in >> year;
  // When no number is found the year is 0 and the stream has failed, so the reads below fail too
  // and the header is rejected.
  r.year = year;
  std::string line;
  read_line(in, line);
  // getline leaves the string alone on a stream that has already failed, so old text could
  // otherwise pass for the next line.
  line.clear();
  read_line(in, line);
  if (line != "map configuration") return Header::not_correct_format;
  line.clear();
  read_line(in, line);
  if (line != "Basic Element:") return Header::not_right_format;
  return Header::ok;
}

void read_task(const std::string& line, Reading& r) {
  const size_t open = line.find('(');
  // The name ends at the first '(', so "a,b)(1,2)" is named "a,b)"; a line without '(' is all
  // name.
  Reading::Task task{utf8_or_windows1252(line.substr(0, open)), 0.0, 0};
  if (open != std::string::npos) {
    const size_t comma = line.find(',', open);
    const size_t close = line.find(')', comma == std::string::npos ? open : comma);
    task.value = wrapping_field(slice(line, open + 1, comma == std::string::npos ? close : comma));
    if (comma != std::string::npos) task.aux = wrapping_field(slice(line, comma + 1, close));
  }
  r.task_lines.push_back(task.name);
  r.tasks.push_back(task);
}

bool holds_task(const Reading& r, const std::string& name) {
  for (const Reading::Task& t : r.tasks)
    if (t.name == name) return true;
  return false;
}

void read_link(const std::string& line, Reading& r) {
  const size_t open = line.find('(');
  if (open == std::string::npos) return;
  const size_t comma = line.find(',', open + 1);
  // npos + 1 would wrap to 0 and restart the search at the start of the line, so a missing
  // separator is passed on as npos. Traced on "(x),y,z)={4}": the first comma is at 3, the ')'
  // after it at 7, so the names are "x)" and "y,z".
  const size_t close = find_from(line, ')', comma == std::string::npos ? comma : comma + 1);
  const size_t brace = find_from(line, '{', close);
  const size_t end = find_from(line, '}', brace == std::string::npos ? brace : brace + 1);
  Reading::Link link;
  link.from = utf8_or_windows1252(slice(line, open + 1, comma));
  link.to = utf8_or_windows1252(comma == std::string::npos ? std::string() : slice(line, comma + 1, close));
  link.minutes = brace == std::string::npos ? 0 : number_field(slice(line, brace + 1, end));
  // Both names were converted to UTF-8 in the same way as the task names, so a plain comparison is
  // enough.
  link.from_bound = holds_task(r, link.from);
  link.to_bound = holds_task(r, link.to);
  r.links.push_back(link);
}

}  // namespace

Reading reference_reading(const std::string& bytes) {
  Reading r;
  std::istringstream in(bytes);
  const Header header = read_header(in, r);
  if (header != Header::ok) {
    r.message = header == Header::not_correct_format ? not_correct_format_text : not_right_format_text;
    r.problem = header == Header::not_correct_format ? problem_no_map_configuration : problem_no_basic_element;
    // Empty input keeps the message of a wrong second line but has a problem text of its own.
    if (bytes.empty()) r.problem = problem_empty;
    return r;
  }
  std::string line;
  while (read_line(in, line) && line != "Basic Relation:")
    if (!line.empty()) read_task(line, r);

  std::istringstream again(bytes);
  // Stays false when the section title is never found, and the reading then has no links.
  bool in_links = false;
  while (!in_links && read_line(again, line)) in_links = line == "Basic Relation:";
  while (in_links && read_line(again, line)) read_link(line, r);
  return r;
}

std::string Reading::describe() const {
  std::ostringstream out;
  out << "year " << year << "\n";
  for (const Task& t : tasks) out << "task [" << t.name << "] " << t.value << " " << t.aux << "\n";
  for (const std::string& l : task_lines) out << "task line [" << l << "]\n";
  // A '?' after a name marks an end that no task matched.
  for (const Link& l : links)
    out << "link [" << l.from << "]" << (l.from_bound ? "" : "?") << " [" << l.to << "]" << (l.to_bound ? "" : "?")
        << " " << l.minutes << "\n";
  out << "message [" << message << "]\nproblem [" << problem << "]\n";
  return out.str();
}

}  // namespace plenwick::testing

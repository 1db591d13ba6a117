#include "model/schedule_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>

#include "model/atomic_file.h"
#include "model/task_names.h"
#include "model/text_codec.h"

namespace plenwick {
namespace {

// Reads one line, without its LF and without a CR before it.
bool read_line(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The text between `begin` and `end` (npos meaning the end of the line).
std::string slice(const std::string& s, size_t begin, size_t end) {
  if (begin >= s.size()) return {};
  if (end == std::string::npos || end < begin) end = s.size();
  return s.substr(begin, end - begin);
}

size_t find_from(const std::string& s, char c, size_t from) {
  return from == std::string::npos ? std::string::npos : s.find(c, from);
}

void say(const char* text) {
  std::cout << text << std::flush;
}

// A name as the schedule holds it: UTF-8. A name that is not valid UTF-8
// was written on a Windows code page and is read as Windows-1252, name by
// name, before any lookup sees it.
std::string held_name(const std::string& raw) { return utf8_or_windows1252(raw); }

// "name(value,aux)": the name ends at the first '('; a separator that is
// missing lets its field run to the end of the line. The task is appended
// to `list`.
void parse_task_line(const std::string& line, ElementList& list) {
  const size_t open = line.find('(');
  BasicElement* task = list.append(held_name(line.substr(0, open)));
  if (open == std::string::npos) return;
  const size_t comma = line.find(',', open);
  const size_t close = line.find(')', comma == std::string::npos ? open : comma);
  task->value = parse_wrapping_field(slice(line, open + 1, comma == std::string::npos ? close : comma));
  if (comma != std::string::npos) task->aux = parse_wrapping_field(slice(line, comma + 1, close));
}

// "(first,next)={minutes}". A line without '(' is not a link. Its ends are
// bound to the first task of each name.
bool parse_link_line(const std::string& line, ScheduleMap& map, const TaskNames& names) {
  const size_t open = line.find('(');
  if (open == std::string::npos) return false;
  const size_t comma = line.find(',', open + 1);
  const size_t close = find_from(line, ')', comma == std::string::npos ? comma : comma + 1);
  const size_t brace = find_from(line, '{', close);
  const size_t end = find_from(line, '}', brace == std::string::npos ? brace : brace + 1);
  std::string first = held_name(slice(line, open + 1, comma));
  std::string second = held_name(comma == std::string::npos ? std::string() : slice(line, comma + 1, close));
  const int32_t minutes = brace == std::string::npos ? 0 : parse_number_field(slice(line, brace + 1, end));
  BasicRelation* link = map.relations.append(names.first_named(first), names.first_named(second),
                                             std::move(first), std::move(second));
  link->minutes = minutes;
  return true;
}

// A task's value as the reader reads it back: the reader makes every value
// a 32-bit integer (wrapping, with a leading '-' honoured), so it is written
// in plain digits with its sign. Values from -999999 to 999999 come out as
// the stream writes them.
void write_value(std::ostream& out, double value) {
  if (value != std::floor(value) || value < INT32_MIN || value > INT32_MAX) {
    out << value;  // no reader makes such a value
    return;
  }
  out << static_cast<int64_t>(value);
}

std::string schedule_text(ScheduleMap& map) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << map.tasks.beginning_year.load() << '\n' << "map configuration\n" << "Basic Element:\n";
  for (map.tasks.cursor = map.tasks.first; map.tasks.cursor; map.tasks.cursor = map.tasks.cursor->next) {
    const BasicElement& t = *map.tasks.cursor;
    out << t.name_ref() << '(';
    write_value(out, t.value);
    out << ',' << t.aux << ")\n";
  }
  out << "Basic Relation:\n";
  for (const BasicRelation* r = map.relations.first; r; r = r->next) {
    out << '(' << r->from_name() << ',' << r->to_name()
        << ")={" << r->minutes << '}';
    if (r->next) out << '\n';
  }
  return out.str();
}

// Reads the beginning year and the two lines after it. The year stays in
// `list` whatever follows.
ReadResult read_header(std::istream& in, ElementList& list) {
  in.imbue(std::locale::classic());
  int year = 0;
  in >> year;
  list.beginning_year.store(year);
  std::string line;
  read_line(in, line);  // the rest of the year's line
  line.clear();
  read_line(in, line);
  if (line != "map configuration") return ReadResult::not_correct_format;
  line.clear();
  read_line(in, line);
  if (line != "Basic Element:") return ReadResult::not_right_format;
  return ReadResult::ok;
}

std::string header_problem(std::istream& in) {
  if (in.peek() == std::char_traits<char>::eof()) return kProblemEmpty;
  ElementList scratch;
  switch (read_header(in, scratch)) {
    case ReadResult::ok:
      return {};
    case ReadResult::not_correct_format:
      return kProblemNoMapConfiguration;
    case ReadResult::not_right_format:
      return kProblemNoBasicElement;
  }
  return {};
}

// Adds a digit's worth to a field read right to left; `place` is 1, 10,
// 100 ..., and `wrapped_place` the same modulo 2^32.
using FieldStep = int32_t (*)(int32_t sum, int digit, double place, uint32_t wrapped_place);

int32_t read_field(const std::string& field, FieldStep step) {
  int32_t sum = 0;
  double place = 1.0;
  uint32_t wrapped_place = 1;
  for (size_t i = field.size(); i-- > 0;) {
    const char c = field[i];
    if (c < '0' || c > '9') continue;
    if (c != '0') sum = step(sum, c - '0', place, wrapped_place);
    place *= 10.0;
    wrapped_place *= 10u;
  }
  const size_t lead = field.find_first_not_of(" \t");
  if (lead != std::string::npos && field[lead] == '-')
    sum = static_cast<int32_t>(0u - static_cast<uint32_t>(sum));
  return sum;
}

}  // namespace

int32_t parse_number_field(const std::string& field) {
  return read_field(field, [](int32_t sum, int digit, double place, uint32_t) {
    return integer_view(static_cast<double>(sum) + digit * place);
  });
}

int32_t parse_wrapping_field(const std::string& field) {
  return read_field(field, [](int32_t sum, int digit, double, uint32_t wrapped_place) {
    return static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(digit) * wrapped_place);
  });
}

ReadResult read_elements(ElementList& list, const std::string& path) {
  list.count.store(0);
  // A pipe, socket or device is not read: opening a pipe without a writer
  // would wait for one for ever.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    say(kNotCorrectFormat);
    return ReadResult::not_correct_format;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    say(kNotCorrectFormat);
    return ReadResult::not_correct_format;
  }
  const ReadResult header = read_header(in, list);
  if (header != ReadResult::ok) {
    say(header == ReadResult::not_correct_format ? kNotCorrectFormat : kNotRightFormat);
    return header;
  }
  std::string line;
  // Task lines up to "Basic Relation:" (or the end of an unclosed section);
  // blank lines are passed over.
  while (read_line(in, line) && line != "Basic Relation:") {
    if (line.empty()) continue;
    parse_task_line(line, list);
  }
  return ReadResult::ok;
}

std::unique_ptr<ScheduleMap> load_schedule(const std::string& path) {
  auto map = std::make_unique<ScheduleMap>();
  const ReadResult read = read_elements(map->tasks, path);
  map->load_path = path;
  map->relations.count.store(0);
  if (read != ReadResult::ok) return map;  // a malformed file gives no links either

  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool in_links = false;
  while (!in_links && read_line(in, line)) in_links = line == "Basic Relation:";
  const TaskNames names(map->tasks);
  while (in_links && read_line(in, line)) parse_link_line(line, *map, names);
  return map;
}

bool write_schedule(ScheduleMap& map, std::string* error) {
  std::string text;
  std::string target;
  {
    auto guard = map.lock();
    text = schedule_text(map);
    target = map.save_path;
  }
  std::string why;
  if (write_file_atomically(target, text, why) == WriteOutcome::written) return true;
  if (error) *error = why;
  return false;
}

std::string schedule_file_problem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? kProblemMissing : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return kProblemFolder;
  if (!S_ISREG(st.st_mode)) return kProblemNotRegular;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno ? errno : EACCES);
  return header_problem(in);
}

std::string schedule_text_problem(const std::string& text) {
  std::istringstream in(text);
  return header_problem(in);
}

}  // namespace plenwick

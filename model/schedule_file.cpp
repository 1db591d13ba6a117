#include "model/schedule_file.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <locale>
#include <sstream>
#include <string_view>

#include "base/atomic_file.h"
#include "model/task_names.h"
#include "base/text_codec.h"

namespace plenwick {
namespace {

// The bytes of a schedule, walked from the front.
class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  // The next line as std::getline gives it: up to the next LF, or to the end
  // for a last line without one; false once nothing is left. A CR before
  // the LF is not part of the line.
  bool next_line(std::string_view& line) {
    if (at_ == end_) return false;
    const auto* lf = static_cast<const char*>(std::memchr(at_, '\n', static_cast<size_t>(end_ - at_)));
    const char* line_end = lf ? lf : end_;
    line = std::string_view(at_, static_cast<size_t>(line_end - at_));
    at_ = lf ? lf + 1 : end_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }

  // An int as `std::istream >> int` reads it in the classic locale: white
  // space (line ends included) passed over, a sign, decimal digits. False
  // when there are no digits (`value` is then 0) or the number is outside
  // the int range (`value` is then the nearest end of it): a stream fails
  // on both, and reads nothing more.
  bool read_int(int& value) {
    while (at_ != end_ && is_space(*at_)) ++at_;
    if (at_ == end_) return false;
    const bool negative = *at_ == '-';
    if (negative || *at_ == '+') ++at_;
    // The magnitude, held at a bound past the int range once it is there.
    constexpr int64_t past_range = int64_t{INT32_MAX} + 2;
    int64_t magnitude = 0;
    const char* digits = at_;
    for (; at_ != end_ && *at_ >= '0' && *at_ <= '9'; ++at_)
      magnitude = std::min(magnitude * 10 + (*at_ - '0'), past_range);
    if (at_ == digits) {
      value = 0;
      return false;
    }
    const int64_t number = negative ? -magnitude : magnitude;
    value = static_cast<int>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
    return number == value;
  }

 private:
  static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  const char* at_;
  const char* end_;
};

// The text between `begin` and `end` (npos meaning the end of the line).
std::string_view slice(std::string_view s, size_t begin, size_t end) {
  if (begin >= s.size()) return {};
  if (end == std::string_view::npos || end < begin) end = s.size();
  return s.substr(begin, end - begin);
}

std::atomic<std::ostream*> reader_messages{&std::cout};

void say(const char* text) {
  std::ostream& out = *reader_messages.load();
  out << text << std::flush;
}

// A name as the schedule holds it: UTF-8. A name that is not valid UTF-8
// was written on a Windows code page and is read as Windows-1252, name by
// name, before any lookup sees it.
std::string held_name(std::string_view raw) { return utf8_or_windows1252(raw); }

// "name(value,aux)": the name ends at the first '('; a separator that is
// missing lets its field run to the end of the line. The task is appended
// to the map's tasks and its name to the task lines.
void parse_task_line(std::string_view line, ScheduleMap& map) {
  const size_t open = line.find('(');
  BasicElement* task = map.tasks.append(held_name(line.substr(0, open)));
  map.task_lines.push_back(task->name_ref());
  if (open == std::string_view::npos) return;
  const size_t comma = line.find(',', open);
  const size_t close = line.find(')', comma == std::string_view::npos ? open : comma);
  task->value = parse_wrapping_field(slice(line, open + 1, comma == std::string_view::npos ? close : comma));
  if (comma != std::string_view::npos) task->aux = parse_wrapping_field(slice(line, comma + 1, close));
}

// Binds the ends of links to tasks. A name that finds a task as it was read
// is valid UTF-8 (every task's name is), so it needs no conversion; only the
// others are converted and looked up again. Lines in a row often begin with
// the same task, whose lookup is kept.
class LinkBinder {
 public:
  explicit LinkBinder(const TaskNames& names) : names_(names), last_first_task_(names.first_named({})) {}

  BasicElement* first_end(std::string_view raw) {
    if (!same_bytes(raw, last_first_)) {
      last_first_ = raw;
      last_first_task_ = names_.first_named(raw);
    }
    return last_first_task_;
  }
  BasicElement* second_end(std::string_view raw) const { return names_.first_named(raw); }
  BasicElement* converted_end(const std::string& held) const { return names_.first_named(held); }

 private:
  const TaskNames& names_;
  std::string_view last_first_;  // empty, or a name in the bytes being read
  BasicElement* last_first_task_;
};

// Where the separators of a link line stand: the first '(', the first ','
// after it, then the first ')', '{' and '}', each after the one before
// (npos for a separator that is missing, and for all after it). One pass
// over the line: link lines are the bulk of a schedule.
struct LinkSeparators {
  static constexpr size_t npos = std::string_view::npos;
  explicit LinkSeparators(std::string_view line) {
    static constexpr char in_order[] = {'(', ',', ')', '{', '}'};
    size_t* const found[] = {&open, &comma, &close, &brace, &end};
    size_t next = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != in_order[next]) continue;
      *found[next] = i;
      if (++next == std::size(in_order)) break;
    }
  }
  size_t open = npos, comma = npos, close = npos, brace = npos, end = npos;
};

// "(first,next)={minutes}". A line without '(' is not a link. Its ends are
// bound to the first task of each name.
bool parse_link_line(std::string_view line, RelationList& links, LinkBinder& binder) {
  constexpr size_t npos = std::string_view::npos;
  const auto [open, comma, close, brace, end] = LinkSeparators(line);
  if (open == npos) return false;
  const std::string_view first = slice(line, open + 1, comma);
  const std::string_view second = comma == npos ? std::string_view() : slice(line, comma + 1, close);
  const int32_t minutes = brace == npos ? 0 : parse_number_field(slice(line, brace + 1, end));
  BasicElement* from = binder.first_end(first);
  BasicElement* to = from ? binder.second_end(second) : nullptr;
  BasicRelation* link = nullptr;
  if (from && to) {
    link = links.append(from, to);
  } else {
    // An end without a task keeps the name the line gave it.
    std::string first_name = held_name(first);
    std::string second_name = held_name(second);
    link = links.append(binder.converted_end(first_name), binder.converted_end(second_name),
                        std::move(first_name), std::move(second_name));
  }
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

std::string schedule_text(const ScheduleMap& map) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << map.tasks.beginning_year.load() << '\n' << "map configuration\n" << "Basic Element:\n";
  for (const BasicElement* task = map.tasks.first; task; task = task->next) {
    const BasicElement& t = *task;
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

// Result of reading a schedule.
enum class ReadResult { ok, not_correct_format, not_right_format, stopped };

// How many lines are read between two looks at a stop request.
constexpr size_t lines_between_stop_checks = 4096;

// Reads the beginning year and the two lines after it. The year stays in
// the map whatever follows.
ReadResult read_header(TextCursor& text, ScheduleMap& map) {
  int year = 0;
  const bool year_read = text.read_int(year);
  map.tasks.beginning_year.store(year);
  if (!year_read) return ReadResult::not_correct_format;
  std::string_view line;
  text.next_line(line);  // the rest of the year's line
  line = {};
  text.next_line(line);
  if (line != "map configuration") return ReadResult::not_correct_format;
  line = {};
  text.next_line(line);
  if (line != "Basic Element:") return ReadResult::not_right_format;
  return ReadResult::ok;
}

// Fills the empty map from a schedule's bytes: the header, the task lines up
// to "Basic Relation:" (or the end of an unclosed section; blank lines are
// passed over), then every link line after it. A malformed header gives no
// tasks and no links.
ReadResult read_schedule(std::string_view bytes, ScheduleMap& map, const std::stop_token& stop) {
  TextCursor text(bytes);
  const ReadResult header = read_header(text, map);
  if (header != ReadResult::ok) return header;
  size_t lines = 0;
  auto stop_now = [&lines, &stop] { return ++lines % lines_between_stop_checks == 0 && stop.stop_requested(); };
  std::string_view line;
  bool in_links = false;
  while (!in_links && text.next_line(line)) {
    if (stop_now()) return ReadResult::stopped;
    in_links = line == "Basic Relation:";
    if (!in_links && !line.empty()) parse_task_line(line, map);
  }
  if (!in_links) return ReadResult::ok;
  if (stop.stop_requested()) return ReadResult::stopped;
  const TaskNames names(map.tasks);
  LinkBinder binder(names);
  while (text.next_line(line)) {
    if (stop_now()) return ReadResult::stopped;
    parse_link_line(line, map.relations, binder);
  }
  map.relations.release_unused();
  return ReadResult::ok;
}

// What the user is told of a schedule's bytes that read with `result`.
std::string problem_of(ReadResult result, std::string_view bytes) {
  if (bytes.empty()) return problem_empty;
  switch (result) {
    case ReadResult::ok:
    case ReadResult::stopped:
      return {};
    case ReadResult::not_correct_format:
      return problem_no_map_configuration;
    case ReadResult::not_right_format:
      return problem_no_basic_element;
  }
  return {};
}

void set_problem(std::string* problem, std::string text) {
  if (problem) *problem = std::move(text);
}

// Adds a digit's worth to a field read right to left; `place` is 1, 10,
// 100 ..., and `wrapped_place` the same modulo 2^32.
using FieldStep = int32_t (*)(int32_t sum, int digit, double place, uint32_t wrapped_place);

int32_t read_field(std::string_view field, FieldStep step) {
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
  if (lead != std::string_view::npos && field[lead] == '-')
    sum = static_cast<int32_t>(0u - static_cast<uint32_t>(sum));
  return sum;
}

}  // namespace

int32_t parse_number_field(std::string_view field) {
  // Up to nine digits and nothing else, as nearly every link's minutes are,
  // spell their number whatever the rule's order of adding.
  if (!field.empty() && field.size() <= 9) {
    int64_t plain = 0;
    bool digits_only = true;
    for (char c : field) {
      digits_only = digits_only && c >= '0' && c <= '9';
      plain = plain * 10 + (c - '0');
    }
    if (digits_only) return static_cast<int32_t>(plain);
  }
  return read_field(field, [](int32_t sum, int digit, double place, uint32_t) {
    return integer_view(static_cast<double>(sum) + digit * place);
  });
}

int32_t parse_wrapping_field(std::string_view field) {
  return read_field(field, [](int32_t sum, int digit, double, uint32_t wrapped_place) {
    return static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(digit) * wrapped_place);
  });
}

void send_reader_messages_to(std::ostream& out) { reader_messages.store(&out); }

std::unique_ptr<ScheduleMap> load_schedule(const std::string& path, std::string* problem,
                                           const std::stop_token& stop) {
  auto map = std::make_unique<ScheduleMap>();
  map->load_path = path;
  const WholeFile file(path);
  if (!file.read()) {
    if (stop.stop_requested()) return nullptr;
    say(not_correct_format_text);
    set_problem(problem, file.problem());
    return map;
  }
  const ReadResult read = read_schedule(file.text(), *map, stop);
  if (read == ReadResult::stopped) return nullptr;
  set_problem(problem, problem_of(read, file.text()));
  if (read != ReadResult::ok) say(read == ReadResult::not_correct_format ? not_correct_format_text : not_right_format_text);
  return map;
}

std::unique_ptr<ScheduleMap> load_schedule_text(std::string_view text, std::string* problem,
                                                const std::stop_token& stop) {
  auto map = std::make_unique<ScheduleMap>();
  const ReadResult read = read_schedule(text, *map, stop);
  if (read == ReadResult::stopped) return nullptr;
  set_problem(problem, problem_of(read, text));
  return map;
}

bool write_schedule(const ScheduleMap& map, std::string* error) {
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

}  // namespace plenwick

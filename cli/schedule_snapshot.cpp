/*
 * Copies the evaluated map into plain structs under the map's lock, then sorts the engine's raw
 * doubles into real values and codes, so that exports never have to. take_snapshot copies bounds,
 * rule and report lines, and span_of condenses the bounds into a kind and a drawable span. The
 * known_ functions read those fields and answer nullopt for a code; status_text builds its wording
 * on them. The remaining functions convert between schedule minutes and calendar time and prepare
 * text, numbers and files for output.
 */
#include "cli/schedule_snapshot.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "engine/cell_values.h"
#include "engine/classification.h"
#include "base/atomic_file.h"
#include "base/calendar.h"
#include "base/duration_text.h"
#include "base/text_codec.h"

namespace plenwick::eval {
namespace {

// A value no chain of links can have: the closures' fills and marks of
// 2147483647 and 2147483648, the -2147483648 of a sum out of range, and
// anything beyond the 32-bit lengths.
bool is_code(double v) { return !std::isfinite(v) || v >= 2147483647.0 || v <= -2147483648.0; }

// Needs index and both bounds filled in. The first task is tested before its bounds are looked at,
// so it sits at minute 0 whatever they hold.
void span_of(TaskSnapshot& t) {
  const double e = t.earliest_start, l = t.latest_start;
  if (t.index == 0) {
    t.kind = SpanKind::anchor;
    t.from = t.to = 0;
  } else if (!std::isfinite(e) || e >= no_chain || e <= -no_chain) {
    t.kind = SpanKind::none;
  } else if (std::isfinite(l) && l >= e && l < no_chain) {
    // The l >= e test also sorts out the codes 0 and -1: with an earliest start of 30 and a latest
    // of 0 the task becomes earliest_only. Equal bounds, such as 0 and 0, are a range of zero
    // length.
    t.kind = SpanKind::range;
    t.from = e;
    t.to = l;
  } else {
    t.kind = SpanKind::earliest_only;
    t.from = t.to = e;
  }
}

}  // namespace

// Without a default label, a compiler that checks enum switches can point out a rule added without
// a name. Unset and values outside the enum reach the last return.
const char* state_name(Rule rule) {
  switch (rule) {
    case Rule::must_begin_before_latest: return "must_begin_before_latest";
    case Rule::going_on: return "going_on";
    case Rule::may_be_going_on: return "may_be_going_on";
    case Rule::must_begin_now: return "must_begin_now";
    case Rule::past: return "past";
    case Rule::begins_later: return "begins_later";
    case Rule::unknown: return "unknown";
    case Rule::unset: break;
  }
  return "unset";
}

const char* state_description(Rule rule) {
  switch (rule) {
    case Rule::must_begin_before_latest: return "must begin before its latest start";
    case Rule::going_on: return "going on";
    case Rule::may_be_going_on: return "may be going on";
    case Rule::must_begin_now: return "must begin now";
    case Rule::past: return "lies in the past";
    case Rule::begins_later: return "not yet due";
    case Rule::unknown: return "its state cannot be told";
    case Rule::unset: break;
  }
  return "not classified";
}

std::optional<double> known_earliest_start(const TaskSnapshot& t) {
  if (is_code(t.earliest_start)) return std::nullopt;
  return t.earliest_start;
}

// The longest closure leaves 0 where it found no chain and -1 where it
// marked one without measuring it. 0 is a real latest start for the first
// task and for a task whose earliest start is 0 (links of 0 minutes).
std::optional<double> known_latest_start(const TaskSnapshot& t) {
  const double l = t.latest_start;
  if (is_code(l) || l == -1.0) return std::nullopt;
  // Relies on kind, so span_of must have run on the task first.
  if (l == 0.0 && t.kind != SpanKind::anchor && t.kind != SpanKind::range) return std::nullopt;
  return l;
}

std::optional<double> known_min_link(const TaskSnapshot& t, size_t task_count) {
  // Both fields are needed to recognise an empty row. Among 5 tasks, a smallest of 5 with a
  // largest of 0 means no chain, while 5 with 9 is a real chain of 5 minutes.
  if (is_code(t.min_link) || (t.max_link == 0.0 && t.min_link == static_cast<double>(task_count)))
    return std::nullopt;
  return t.min_link;
}

std::optional<double> known_max_link(const TaskSnapshot& t) {
  if (is_code(t.max_link) || t.max_link == 0.0) return std::nullopt;
  return t.max_link;
}

std::optional<double> known_status_minutes(const TaskSnapshot& t) {
  switch (t.rule) {
    case Rule::must_begin_now: return 0.0;
    case Rule::must_begin_before_latest:
      // The status counts minutes towards the latest start, so it means something only when that
      // bound is itself known.
      if (!known_latest_start(t) || is_code(t.status)) return std::nullopt;
      return t.status;
    case Rule::begins_later:
      if (!known_earliest_start(t) || is_code(t.status)) return std::nullopt;
      return t.status;
    default: return std::nullopt;
  }
}

std::string status_text(const TaskSnapshot& t) {
  const std::optional<double> minutes = known_status_minutes(t);
  switch (t.rule) {
    case Rule::must_begin_before_latest:
      if (minutes) return "must begin within " + minutes_text(*minutes);
      break;
    case Rule::begins_later:
      if (minutes) return "not yet due: begins in " + minutes_text(*minutes);
      return "not yet due (its earliest start is not known)";
    default: break;
  }
  return state_description(t.rule);
}

ScheduleSnapshot take_snapshot(const ScheduleMap& map, const std::string& file, double now,
                               const std::vector<Classification>& classified) {
  ScheduleSnapshot s;
  s.file = file;
  s.now = now;
  // Held until the return, so the tasks and the links that point at them are copied from one state
  // of the map.
  auto guard = map.lock();
  s.beginning_year = map.tasks.beginning_year.load();
  int index = 0;
  for (const BasicElement* t = map.tasks.first; t; t = t->next, ++index) {
    TaskSnapshot task;
    task.index = index;
    task.name = t->name_ref();
    task.earliest_start = t->earliest_start.load();
    task.latest_start = t->latest_start.load();
    task.min_link = t->min_link.load();
    task.max_link = t->max_link.load();
    task.status = t->status.load();
    // A task left without a status, or beyond the end of classified, keeps Rule::unset and no
    // report lines.
    if (task.status != status_unset && static_cast<size_t>(index) < classified.size()) {
      task.rule = classified[index].rule;
      task.lines = classified[index].lines;
    }
    span_of(task);
    s.tasks.push_back(std::move(task));
  }
  // Links hold element pointers, while the snapshot needs indexes that stay meaningful after the
  // lock is released. The second walk numbers the tasks in the same order as the first.
  std::unordered_map<const BasicElement*, int> position;
  index = 0;
  for (const BasicElement* t = map.tasks.first; t; t = t->next) position.emplace(t, index++);
  const auto index_of = [&](const BasicElement* e) -> std::optional<int> {
    const auto it = position.find(e);
    return it == position.end() ? std::nullopt : std::optional<int>(it->second);
  };
  for (const BasicRelation* r = map.relations.first; r; r = r->next) {
    LinkSnapshot link;
    // A pointer that is not in the task list, null included, gives no index; the names are copied
    // regardless.
    link.from = index_of(r->from);
    link.to = index_of(r->to);
    link.from_name = r->from_name();
    link.to_name = r->to_name();
    link.minutes = r->minutes;
    s.links.push_back(std::move(link));
  }
  return s;
}

CivilTime civil_time(int32_t beginning_year, double minute) {
  // Rounding down keeps minutes before the start right: minute -1 gives day -1 and 1439 minutes
  // into it, which is 23:59 on 1 January. The minute must be finite and fit 64 bits.
  const int64_t whole = static_cast<int64_t>(std::floor(minute));
  const int64_t day = days_from_civil(beginning_year, 1, 2) + floor_div(whole, 1440);
  const int64_t of_day = whole - floor_div(whole, 1440) * 1440;
  CivilTime t{};
  civil_from_days(day, t.year, t.month, t.day);
  t.hour = static_cast<int>(of_day / 60);
  t.minute = static_cast<int>(of_day % 60);
  return t;
}

double schedule_minute(int32_t beginning_year, const CivilTime& t) {
  // The inverse of civil_time for whole minutes: with beginning year 2026, 01:30 on 3 January is 1
  // * 1440 + 60 + 30 = 1530.
  const int64_t days = days_from_civil(t.year, t.month, t.day) - days_from_civil(beginning_year, 1, 2);
  return static_cast<double>(days * 1440 + t.hour * 60 + t.minute);
}

std::string format_civil(const CivilTime& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(t.year), t.month,
                t.day, t.hour, t.minute);
  return buffer;
}

std::string display_utf8(const std::string& bytes) {
  // Control characters are looked for after widening, because bytes 0x80 to 0x9F are also ordinary
  // parts of UTF-8 sequences. Tabs and line breaks are replaced too.
  std::wstring text = WidenText(bytes);
  for (wchar_t& c : text)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = 0xFFFD;
  return NarrowText(text);
}

std::string exact_number(double v) {
  char buffer[64];
  // Seventeen significant digits bring a finite double back exactly when read again; whole values
  // stay short, 5 being written as "5".
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

bool write_file_whole(const std::string& path, const std::string& content, std::string& error) {
  if (std::filesystem::is_directory(path)) {
    error = path + ": is a folder";
    return false;
  }
  if (write_file_atomically(path, content, error) == WriteOutcome::written) return true;
  error = path + ": " + error;
  return false;
}

}  // namespace plenwick::eval

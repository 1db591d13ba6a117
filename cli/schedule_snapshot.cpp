#include "cli/schedule_snapshot.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "engine/classification.h"
#include "model/atomic_file.h"
#include "model/text_codec.h"

namespace plenwick::eval {
namespace {

// Bounds at or above this are the engine's "no chain" value.
constexpr double kNoChain = 2147483648.0;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void span_of(TaskSnapshot& t) {
  const double e = t.earliest_start, l = t.latest_start;
  if (t.index == 0) {
    t.kind = SpanKind::anchor;
    t.from = t.to = 0;
  } else if (!std::isfinite(e) || e >= kNoChain || e <= -kNoChain) {
    t.kind = SpanKind::none;
  } else if (std::isfinite(l) && l >= e && l < kNoChain) {
    t.kind = SpanKind::range;
    t.from = e;
    t.to = l;
  } else {
    t.kind = SpanKind::earliest_only;
    t.from = t.to = e;
  }
}

}  // namespace

const char* state_name(int rule) {
  switch (rule) {
    case 1: return "must_begin_before_latest";
    case 2: return "going_on";
    case 3: return "may_be_going_on";
    case 4: return "must_begin_now";
    case 5: return "past";
    case 6: return "begins_later";
    case 7: return "unknown";
    default: return "unset";
  }
}

const char* state_description(int rule) {
  switch (rule) {
    case 1: return "can begin now, before its latest start";
    case 2: return "going on";
    case 3: return "may be going on";
    case 4: return "must begin now";
    case 5: return "past";
    case 6: return "begins later";
    case 7: return "not clear";
    default: return "not classified";
  }
}

ScheduleSnapshot take_snapshot(const ScheduleMap& map, const std::string& file, double now) {
  ScheduleSnapshot s;
  s.file = file;
  s.now = now;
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
    if (task.status != status_unset) {
      Classification c = classify({task.earliest_start, task.latest_start, task.min_link, task.max_link},
                                  task.name, now);
      task.rule = c.rule;
      task.lines = std::move(c.lines);
    }
    span_of(task);
    s.tasks.push_back(std::move(task));
  }
  std::unordered_map<const BasicElement*, int> position;
  index = 0;
  for (const BasicElement* t = map.tasks.first; t; t = t->next) position.emplace(t, index++);
  const auto index_of = [&](const BasicElement* e) -> std::optional<int> {
    const auto it = position.find(e);
    return it == position.end() ? std::nullopt : std::optional<int>(it->second);
  };
  for (const BasicRelation* r = map.relations.first; r; r = r->next) {
    LinkSnapshot link;
    link.from = index_of(r->from);
    link.to = index_of(r->to);
    link.from_name = r->from ? r->from->name_ref() : r->from_name;
    link.to_name = r->to ? r->to->name_ref() : r->to_name;
    link.minutes = r->minutes;
    s.links.push_back(std::move(link));
  }
  return s;
}

int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& year, int& month, int& day) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2);
}

CivilTime civil_time(int32_t beginning_year, double minute) {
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
  std::wstring text = WidenText(bytes);
  for (wchar_t& c : text)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = 0xFFFD;
  return NarrowText(text);
}

std::string exact_number(double v) {
  char buffer[64];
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

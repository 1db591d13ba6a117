#include "cli/schedule_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "engine/classification.h"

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

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at text[i], or 0.
size_t utf8_sequence(const std::string& text, size_t i, char32_t& c) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  size_t length = 0;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    length = 2, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, c = b & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

char32_t windows_1252(unsigned char b) {
  static const char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b;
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
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    size_t length = utf8_sequence(bytes, i, c);
    if (length == 0) {
      c = windows_1252(static_cast<unsigned char>(bytes[i]));
      length = 1;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) c = 0xFFFD;
    append_utf8(out, c);
    i += length;
  }
  return out;
}

std::string exact_number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

bool write_file_whole(const std::string& path, const std::string& content, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  if (fs::is_directory(target)) {
    error = path + ": is a folder";
    return false;
  }
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  int saved = errno;
  if (ok && fchmod(fd, 0644) != 0) ok = false, saved = errno;
  if (ok && fsync(fd) != 0) ok = false, saved = errno;
  if (::close(fd) != 0 && ok) ok = false, saved = errno;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false, saved = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    error = path + ": " + std::strerror(saved);
  }
  return ok;
}

}  // namespace plenwick::eval

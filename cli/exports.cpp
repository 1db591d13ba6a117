/*
 * Turns a schedule snapshot into two texts, a JSON document and an iCalendar file, each built up
 * in one string and returned to the caller. Names and trace lines pass through display_utf8 before
 * they are escaped for the format. The calendar goes over the tasks twice: first to collect the
 * years its events start and end in, for which the time zone is described, then to write the
 * events. calendar_event makes the choice in both passes, so the two agree on which tasks count.
 * Every calendar line goes through ics_line, which folds it and ends it.
 */
#include "cli/exports.h"

#include <openssl/evp.h>

#include <set>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "base/calendar.h"
#include "base/text_codec.h"
#include "cli/local_zone.h"

namespace plenwick::eval {
namespace {

std::string json_string(const std::string& utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    // Compared as unsigned, so the bytes of a UTF-8 character, 0x80 and up, don't count as control
    // characters and pass through unchanged.
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// JSON has no infinity or NaN, so these become null, as does an absent value below.
std::string json_number(double v) { return std::isfinite(v) ? exact_number(v) : "null"; }
std::string json_number(const std::optional<double>& v) { return v ? json_number(*v) : "null"; }

const char* span_name(SpanKind kind) {
  switch (kind) {
    case SpanKind::anchor: return "anchor";
    case SpanKind::range: return "range";
    case SpanKind::earliest_only: return "earliest_only";
    case SpanKind::none: return "none";
  }
  return "none";
}

// The report lines as UTF-8, one text; the dashed separator line is left out.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // The test for empty keeps blank lines from being taken for separators, as find_first_not_of
    // returns npos for them too.
    if (!line.empty() && line.find_first_not_of('-') == std::string::npos) continue;
    text += (text.empty() ? "" : "\n") + display_utf8(line);
  }
  return text;
}

// A task with a start the calendar can show, within the years it can write.
bool calendar_event(const ScheduleSnapshot& s, const TaskSnapshot& t) {
  // An event needs both ends, so a task with only an earliest start gets none.
  if (t.kind != SpanKind::anchor && t.kind != SpanKind::range) return false;
  const CivilTime from = civil_time(s.beginning_year, t.from), to = civil_time(s.beginning_year, t.to);
  return from.year >= 1 && to.year <= 9999;
}

// The four-digit year relies on calendar_event having passed the task; the time has no Z, as a
// TZID goes with it.
std::string ics_date_time(const CivilTime& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld%02d%02dT%02d%02d00", static_cast<long long>(t.year), t.month, t.day,
                t.hour, t.minute);
  return buffer;
}

// "+0100", "-0500", "+005328" (seconds only when there are some).
std::string ics_offset(long seconds) {
  // The sign is split off first, so the divisions work on a positive number: -18000 gives 5 hours
  // and 0 minutes, so -0500.
  const char sign = seconds < 0 ? '-' : '+';
  const long size = seconds < 0 ? -seconds : seconds;
  char buffer[64];
  if (size % 60 == 0) std::snprintf(buffer, sizeof buffer, "%c%02ld%02ld", sign, size / 3600, size / 60 % 60);
  else std::snprintf(buffer, sizeof buffer, "%c%02ld%02ld%02ld", sign, size / 3600, size / 60 % 60, size % 60);
  return buffer;
}

// The local time of a moment at the given offset, as DATE-TIME with seconds.
std::string ics_local_time(int64_t at, long offset) {
  const int64_t local = at + offset;
  // Rounding down keeps the time of day from 0 to 86399 before 1970 too: -3600 is day -1 and
  // second 82800, so 23:00 on 31 December 1969.
  const int64_t days = floor_div(local, 86400), of_day = local - days * 86400;
  int64_t year = 0;
  int month = 0, day = 0;
  civil_from_days(days, year, month, day);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04lld%02d%02dT%02lld%02lld%02lld", static_cast<long long>(year), month, day,
                static_cast<long long>(of_day / 3600), static_cast<long long>(of_day / 60 % 60),
                static_cast<long long>(of_day % 60));
  return buffer;
}

// TEXT value escaping: backslash, semicolon, comma and line breaks.
std::string ics_text(const std::string& utf8) {
  std::string out;
  for (const char c : utf8) {
    if (c == '\\' || c == ';' || c == ',') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// One content line, folded after 75 octets without splitting a character.
void ics_line(std::string& out, const std::string& line) {
  // A line of 200 ASCII characters becomes pieces of 75, 74 and 51.
  size_t start = 0, limit = 75;
  while (line.size() - start > limit) {
    // Moves back to the first byte of a character, so a piece may be shorter than the limit.
    size_t cut = start + limit;
    while (cut > start && is_utf8_continuation(line[cut])) --cut;
    out.append(line, start, cut - start);
    out += "\r\n ";
    start = cut;
    limit = 74;  // the leading blank of a continuation counts
  }
  out.append(line, start, std::string::npos);
  out += "\r\n";
}

}  // namespace

std::string event_uid(const std::string& name, int occurrence) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(name.data(), name.size(), digest, &length, EVP_sha256(), nullptr);
  std::string uid;
  char hex[3];
  // Half of the 32 digest bytes are used, giving 32 hex digits.
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    uid += hex;
  }
  // The first task of a name has no suffix, the second gets -2, the third -3.
  if (occurrence > 0) uid += "-" + std::to_string(occurrence + 1);
  return uid + "@plenwick";
}

std::string to_json(const ScheduleSnapshot& s, const std::string& evaluated_at) {
  std::string out = "{\n";
  out += "  \"file\": " + json_string(display_utf8(s.file)) + ",\n";
  out += "  \"beginning_year\": " + std::to_string(s.beginning_year) + ",\n";
  out += "  \"evaluated_at\": {\"local_time\": " + json_string(evaluated_at) +
         ", \"schedule_minute\": " + json_number(s.now) + "},\n";
  out += "  \"tasks\": [";
  for (size_t i = 0; i < s.tasks.size(); ++i) {
    const TaskSnapshot& t = s.tasks[i];
    // The comma goes before each entry but the first, so none trails the last.
    out += i ? ",\n    {" : "\n    {";
    out += "\"index\": " + std::to_string(t.index);
    out += ", \"name\": " + json_string(display_utf8(t.name));
    out += ", \"earliest_start\": " + json_number(known_earliest_start(t));
    out += ", \"latest_start\": " + json_number(known_latest_start(t));
    out += ", \"min_link\": " + json_number(known_min_link(t, s.tasks.size()));
    out += ", \"max_link\": " + json_number(known_max_link(t));
    out += ", \"status\": " + json_number(known_status_minutes(t));
    out += ", \"rule\": " + std::to_string(static_cast<int>(t.rule));
    out += ", \"state\": " + json_string(state_name(t.rule));
    out += ", \"status_text\": " + json_string(status_text(t));
    out += ", \"status_text_trace\": " + json_string(join_lines(t.lines));
    out += ", \"span\": " + json_string(span_name(t.kind));
    // Without a span the two keys are left out, not written as null.
    if (t.kind != SpanKind::none) {
      out += ", \"start_from\": " + json_string(format_civil(civil_time(s.beginning_year, t.from)));
      out += ", \"start_to\": " + json_string(format_civil(civil_time(s.beginning_year, t.to)));
    }
    out += "}";
  }
  out += s.tasks.empty() ? "],\n" : "\n  ],\n";
  out += "  \"links\": [";
  for (size_t i = 0; i < s.links.size(); ++i) {
    const LinkSnapshot& l = s.links[i];
    out += i ? ",\n    {" : "\n    {";
    // An end without a task index is null, but its name is still written below.
    out += "\"from\": " + (l.from ? std::to_string(*l.from) : std::string("null"));
    out += ", \"to\": " + (l.to ? std::to_string(*l.to) : std::string("null"));
    out += ", \"from_name\": " + json_string(display_utf8(l.from_name));
    out += ", \"to_name\": " + json_string(display_utf8(l.to_name));
    out += ", \"minutes\": " + std::to_string(l.minutes) + "}";
  }
  out += s.links.empty() ? "]\n" : "\n  ]\n";
  out += "}\n";
  return out;
}

std::string to_ics(const ScheduleSnapshot& s, std::time_t stamp) {
  std::tm utc{};
  gmtime_r(&stamp, &utc);
  char dtstamp[32];
  std::strftime(dtstamp, sizeof dtstamp, "%Y%m%dT%H%M%SZ", &utc);

  std::string out;
  ics_line(out, "BEGIN:VCALENDAR");
  ics_line(out, "VERSION:2.0");
  ics_line(out, "PRODID:-//Plenwick//plenwick-eval " PLENWICK_VERSION "//EN");
  ics_line(out, "CALSCALE:GREGORIAN");
  ics_line(out, "METHOD:PUBLISH");
  ics_line(out, "X-WR-CALNAME:" + ics_text(display_utf8(s.file)));

  // Event times are local times of the zone the C library keeps, which the
  // calendar describes over the years the events cover.
  const std::string zone = local_zone_name();
  // local_zone_changes joins neighbouring years as it goes, which needs the ascending order a set
  // gives.
  std::set<int64_t> years;
  for (const TaskSnapshot& t : s.tasks) {
    if (!calendar_event(s, t)) continue;
    years.insert(civil_time(s.beginning_year, t.from).year);
    years.insert(civil_time(s.beginning_year, t.to).year);
  }
  if (!years.empty()) {
    ics_line(out, "BEGIN:VTIMEZONE");
    ics_line(out, "TZID:" + ics_text(zone));
    // The first entry is the state at the start of the first stretch looked at, with before and
    // after equal; it gives the times ahead of the first real change an offset.
    for (const ZoneChange& change : local_zone_changes(years)) {
      const char* kind = change.after.daylight ? "DAYLIGHT" : "STANDARD";
      ics_line(out, std::string("BEGIN:") + kind);
      // The onset as the clocks showed it before the change.
      ics_line(out, "DTSTART:" + ics_local_time(change.at, change.before.offset));
      // Going from +0100 to +0200 at 01:00 UTC gives a DTSTART of 02:00 with these two offsets.
      ics_line(out, "TZOFFSETFROM:" + ics_offset(change.before.offset));
      ics_line(out, "TZOFFSETTO:" + ics_offset(change.after.offset));
      if (!change.after.abbreviation.empty()) ics_line(out, "TZNAME:" + ics_text(change.after.abbreviation));
      ics_line(out, std::string("END:") + kind);
    }
    ics_line(out, "END:VTIMEZONE");
  }

  std::map<std::string, int> seen;
  for (const TaskSnapshot& t : s.tasks) {
    // Counted before the skip, so a UID doesn't depend on which tasks have bounds: if the second
    // of three tasks named x has no event, the others still get no suffix and -3.
    const int occurrence = seen[t.name]++;
    if (!calendar_event(s, t)) continue;
    const std::string name = display_utf8(t.name);
    const CivilTime from = civil_time(s.beginning_year, t.from), to = civil_time(s.beginning_year, t.to);
    std::string description = "Status: " + status_text(t);
    if (t.kind == SpanKind::anchor) description += "\nThe first task: it stands at " + format_civil(from);
    else description += "\nEarliest start: " + format_civil(from) + "\nLatest start: " + format_civil(to);
    ics_line(out, "BEGIN:VEVENT");
    ics_line(out, "UID:" + event_uid(t.name, occurrence));
    ics_line(out, std::string("DTSTAMP:") + dtstamp);
    // The TZID must match the one in VTIMEZONE. local_zone_name gives only characters that
    // ics_text leaves alone, so the unescaped name is the same.
    ics_line(out, "DTSTART;TZID=" + zone + ":" + ics_date_time(from));
    // Without DTEND the event ends where it starts (zero minutes).
    if (t.to > t.from) ics_line(out, "DTEND;TZID=" + zone + ":" + ics_date_time(to));
    ics_line(out, "SUMMARY:" + ics_text(name));
    ics_line(out, "DESCRIPTION:" + ics_text(description));
    ics_line(out, std::string("CATEGORIES:") + state_name(t.rule));
    ics_line(out, "BEGIN:VALARM");
    ics_line(out, "ACTION:DISPLAY");
    // A trigger of zero minutes counts from the event's start, so the reminder comes at the task's
    // earliest start.
    ics_line(out, "TRIGGER:PT0M");
    ics_line(out, "DESCRIPTION:" + ics_text(name));
    ics_line(out, "END:VALARM");
    ics_line(out, "END:VEVENT");
  }
  ics_line(out, "END:VCALENDAR");
  return out;
}

}  // namespace plenwick::eval

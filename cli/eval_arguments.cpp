/*
 * Turns the command line into an EvalArguments, or into one of action bad with a message for the
 * user. The options are read first, in order, and the first fault ends the reading; the file
 * operand is checked after them. A time given with --at has to pass two tests: parse_local_minute
 * checks its form and calendar date, and local_moment asks the C library whether the local clock
 * ever shows it. Only the date and time fields are kept, not the moment found.
 */
#include "cli/eval_arguments.h"

#include <cctype>
#include <chrono>
#include <set>

#include "base/option_parser.h"


namespace plenwick {
namespace {

// The digits of text[from, from + count) as a number, or -1.
int digits(const std::string& text, size_t from, size_t count) {
  // The caller makes sure the range lies inside text; the counts of 2 and 4 used here keep value
  // at 9999 or less.
  int value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

EvalArguments bad(std::string why) {
  EvalArguments a;
  a.action = EvalArguments::Action::bad;
  a.error = std::move(why);
  return a;
}

}  // namespace

std::optional<LocalMinute> parse_local_minute(const std::string& text) {
  // YYYY-MM-DD HH:MM
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':')
    return std::nullopt;
  const LocalMinute m{digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2), digits(text, 11, 2),
                      digits(text, 14, 2)};
  // A -1 from digits() fails these tests, so it needs no check of its own.
  if (m.year < 0 || m.month < 1 || m.month > 12 || m.day < 1 || m.hour < 0 || m.hour > 23 || m.minute < 0 ||
      m.minute > 59)
    return std::nullopt;
  using namespace std::chrono;
  // Day limits by month and leap year are left to the calendar: 2023-02-29 is refused, 2024-02-29
  // passes.
  if (!year_month_day(year(m.year), month(static_cast<unsigned>(m.month)), day(static_cast<unsigned>(m.day))).ok())
    return std::nullopt;
  return m;
}

std::optional<std::time_t> local_moment(const LocalMinute& m) {
  std::optional<std::time_t> first;
  // Asked with each daylight saving flag, mktime() answers the moments the
  // clock could mean; only those that read back as m are real.
  for (const int daylight : {-1, 0, 1}) {
    // Built anew each round, since mktime() rewrites the fields it is given.
    std::tm t{};
    t.tm_year = m.year - 1900;
    t.tm_mon = m.month - 1;
    t.tm_mday = m.day;
    t.tm_hour = m.hour;
    t.tm_min = m.minute;
    t.tm_isdst = daylight;
    // -1 can mean failure or a real moment, so the reading back below decides.
    const std::time_t moment = std::mktime(&t);
    std::tm back{};
    if (!localtime_r(&moment, &back)) continue;
    if (back.tm_year != m.year - 1900 || back.tm_mon != m.month - 1 || back.tm_mday != m.day ||
        back.tm_hour != m.hour || back.tm_min != m.minute || back.tm_sec != 0)
      continue;
    // In a repeated hour more than one moment reads back as m, and the smallest is the first
    // occurrence.
    if (!first || moment < *first) first = moment;
  }
  return first;
}

EvalArguments parse_eval_arguments(const std::vector<std::string>& args) {
  static const option options[] = {{"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {"at", required_argument, nullptr, 'a'},
                                   {"format", required_argument, nullptr, 'f'},
                                   {"timeline", required_argument, nullptr, 't'},
                                   {}};
  EvalArguments result;
  std::set<int> given;
  OptionParser parser(args, "h", options);
  for (int c; (c = parser.next()) != -1;) {
    const std::string& value = parser.value();
    if (c == '?') return bad("unknown option " + parser.offending());
    if (c == ':') return bad(parser.offending() + " needs a value");
    // Help and version win over anything after them, but not over a fault before them.
    if (c == 'h' || c == 'V') {
      result.action = c == 'h' ? EvalArguments::Action::help : EvalArguments::Action::version;
      return result;
    }
    if (!given.insert(c).second) return bad(parser.name() + " given twice");
    if (c == 'a') {
      result.at = parse_local_minute(value);
      if (!result.at) return bad("bad date and time \"" + value + "\", expected \"YYYY-MM-DD HH:MM\"");
      if (!local_moment(*result.at))
        return bad("there is no local time \"" + value + "\": the clocks skip it (they go forward at that time)");
    } else if (c == 'f') {
      if (value == "text") result.format = OutputFormat::text;
      else if (value == "json") result.format = OutputFormat::json;
      else if (value == "ics") result.format = OutputFormat::ics;
      else return bad("unknown format \"" + value + "\", expected text, json or ics");
    } else if (c == 't') {
      // An empty name would read as no timeline at all in EvalArguments.
      if (value.empty()) return bad("--timeline needs a file name");
      result.timeline = value;
    }
  }
  const std::vector<std::string> files = parser.operands();
  if (files.empty()) return bad("no schedule file given");
  if (files.size() > 1) return bad("only one schedule file can be given");
  result.file = files.front();
  result.action = EvalArguments::Action::evaluate;
  return result;
}

}  // namespace plenwick

// Command line of plenwick-eval:
// [--at "YYYY-MM-DD HH:MM"] [--format text|json|ics] [--timeline OUT.svg] FILE.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace plenwick {

struct LocalMinute {
  int year, month, day, hour, minute;
};

enum class OutputFormat { text, json, ics };

struct EvalArguments {
  enum class Action { evaluate, help, version, bad } action = Action::bad;
  std::optional<LocalMinute> at;
  OutputFormat format = OutputFormat::text;
  std::string timeline;  // where to write the timeline picture; empty: none
  std::string file;
  std::string error;  // why the arguments are bad
};

inline constexpr const char* eval_usage =
    "usage: plenwick-eval [--at \"YYYY-MM-DD HH:MM\"] [--format text|json|ics]\n"
    "                     [--timeline OUT.svg] FILE\n"
    "       plenwick-eval --help | --version\n"
    "Evaluates the schedule FILE once, with the clock at the given local time\n"
    "(the current time without --at), and writes the trace and one line per task:\n"
    "task, index, name, earliest_start, latest_start, min_link, max_link, status.\n"
    "A local time the clocks skip (summer time begins) is refused; one they show\n"
    "twice (summer time ends) is taken at its first occurrence.\n"
    "  --format json   one JSON document: the schedule, its links and every\n"
    "                  task's bounds (null where none is known), its state in\n"
    "                  plain words (status_text) and the trace's words\n"
    "                  (status_text_trace), instead of the trace\n"
    "  --format ics    an iCalendar file: one event per task that has bounds,\n"
    "                  from its earliest to its latest start, in the local\n"
    "                  time zone (TZID and VTIMEZONE)\n"
    "  --timeline OUT.svg  also draws the schedule as a timeline picture (SVG)\n";

// A local date and time "YYYY-MM-DD HH:MM" that exists in the calendar.
std::optional<LocalMinute> parse_local_minute(const std::string& text);

// The moment (seconds since the epoch) at which the local clock (the C
// library's local time, honouring TZ) shows `m`. None when it never does:
// the clocks skip it, as when they go forward to summer time. When the
// clocks show it twice (the hour repeated when they go back) the first of
// the two.
std::optional<std::time_t> local_moment(const LocalMinute& m);

EvalArguments parse_eval_arguments(const std::vector<std::string>& args);

}  // namespace plenwick

// Command line of plenwick-eval: [--at "YYYY-MM-DD HH:MM"] FILE.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plenwick {

struct LocalMinute {
  int year, month, day, hour, minute;
};

struct EvalArguments {
  enum class Action { evaluate, help, bad } action = Action::bad;
  std::optional<LocalMinute> at;
  std::string file;
  std::string error;  // why the arguments are bad
};

inline constexpr const char* kEvalUsage =
    "usage: plenwick-eval [--at \"YYYY-MM-DD HH:MM\"] FILE\n"
    "Evaluates the schedule FILE once, with the clock at the given local time\n"
    "(the current time without --at), and writes the trace and one line per task:\n"
    "task, index, name, earliest_start, latest_start, min_link, max_link, status.\n";

// A local date and time "YYYY-MM-DD HH:MM" that exists in the calendar.
std::optional<LocalMinute> parse_local_minute(const std::string& text);

EvalArguments parse_eval_arguments(const std::vector<std::string>& args);

}  // namespace plenwick

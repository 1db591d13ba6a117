#include "cli/eval_arguments.h"

#include <cctype>
#include <set>

#include "model/minute_clock.h"

namespace plenwick {
namespace {

// February has 29 days in a year of 366, by the calendar rule of the minute clock.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && days_in_years(year, year + 1) == 366 ? 29 : days[month - 1];
}

// The digits of text[from, from + count) as a number, or -1.
int digits(const std::string& text, size_t from, size_t count) {
  int value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The option with a value that `arg` names ("--at" or "--at=..."), or null.
const char* option_name(const std::string& arg) {
  for (const char* option : {"--at", "--format", "--timeline"}) {
    const std::string o = option;
    if (arg == o || arg.rfind(o + "=", 0) == 0) return option;
  }
  return nullptr;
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
  if (m.year < 0 || m.month < 1 || m.month > 12 || m.day < 1 || m.hour < 0 || m.hour > 23 || m.minute < 0 ||
      m.minute > 59)
    return std::nullopt;
  if (m.day > days_in_month(m.year, m.month)) return std::nullopt;
  return m;
}

EvalArguments parse_eval_arguments(const std::vector<std::string>& args) {
  EvalArguments result;
  std::vector<std::string> files;
  std::set<std::string> given;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      result.action = EvalArguments::Action::help;
      return result;
    } else if (arg == "--version") {
      result.action = EvalArguments::Action::version;
      return result;
    } else if (const char* option = option_name(arg)) {
      std::string value;
      if (arg == option) {
        if (i + 1 == args.size()) return bad(std::string(option) + " needs a value");
        value = args[++i];
      } else {
        value = arg.substr(std::string(option).size() + 1);
      }
      if (!given.insert(option).second) return bad(std::string(option) + " given twice");
      if (std::string(option) == "--at") {
        result.at = parse_local_minute(value);
        if (!result.at) return bad("bad date and time \"" + value + "\", expected \"YYYY-MM-DD HH:MM\"");
      } else if (std::string(option) == "--format") {
        if (value == "text") result.format = OutputFormat::text;
        else if (value == "json") result.format = OutputFormat::json;
        else if (value == "ics") result.format = OutputFormat::ics;
        else return bad("unknown format \"" + value + "\", expected text, json or ics");
      } else {
        if (value.empty()) return bad("--timeline needs a file name");
        result.timeline = value;
      }
    } else {
      return bad("unknown option " + arg);
    }
  }
  if (files.empty()) return bad("no schedule file given");
  if (files.size() > 1) return bad("only one schedule file can be given");
  result.file = files.front();
  result.action = EvalArguments::Action::evaluate;
  return result;
}

}  // namespace plenwick

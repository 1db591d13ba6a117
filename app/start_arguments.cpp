/*
 * Turns the command line into one StartArguments value, then answers the actions that need no
 * window. Parsing stops at the first help, version or bad option. Rules about combinations are
 * checked after the loop, so the order of the options does not matter to them.
 */
#include "app/start_arguments.h"

#include <iostream>

#include "session/autostart_entry.h"
#include "base/option_parser.h"
#include "base/file_path.h"

namespace plenwick {
namespace {

StartArguments bad(std::string why) {
  StartArguments a;
  a.action = StartArguments::Action::bad;
  a.error = std::move(why);
  return a;
}

}  // namespace

// The two literals are joined at compile time, so PLENWICK_VERSION must be a string literal.
std::string start_version_text() { return "plenwick " PLENWICK_VERSION; }

StartArguments parse_start_arguments(const std::vector<std::string>& args) {
  // Starting at 256 keeps the long-only options clear of character codes such as 'h' and ':'.
  enum : int { activate = 256, no_trace, autostart };
  static const option options[] = {{"help", no_argument, nullptr, 'h'},
                                   {"version", no_argument, nullptr, 'V'},
                                   {"activate", no_argument, nullptr, activate},
                                   {"no-trace", no_argument, nullptr, no_trace},
                                   {"autostart", required_argument, nullptr, autostart},
                                   {}};
  StartArguments result;
  OptionParser parser(args, "h", options);
  bool autostart_given = false;
  for (int c; (c = parser.next()) != -1;) {
    switch (c) {
      case 'h':
      case 'V':
        // Returns at once, so arguments after --help are not checked: "--help --bogus" prints the
        // help, "--bogus --help" is an error.
        result.action = c == 'h' ? StartArguments::Action::help : StartArguments::Action::version;
        return result;
      case activate:
        result.activate = true;
        break;
      case no_trace:
        result.trace = false;
        break;
      case autostart:
        if (parser.value() != "on" && parser.value() != "off")
          return bad("--autostart takes \"on\" or \"off\", not \"" + parser.value() + "\"");
        autostart_given = true;
        // When the option is repeated, the last value wins.
        result.autostart_on = parser.value() == "on";
        break;
      case ':':
        return bad(parser.offending() + " needs a value");
      default:
        return bad("unknown option " + parser.offending());
    }
  }
  const std::vector<std::string> files = parser.operands();
  if (autostart_given) {
    // trace starts as true, so false here means --no-trace was given.
    if (result.activate || !result.trace || !files.empty())
      return bad("--autostart is given alone: it only writes or removes the login entry");
    result.action = StartArguments::Action::autostart;
    return result;
  }
  if (files.size() > 1) return bad("only one schedule file can be given");
  if (files.size() == 1) {
    // Refused here because an empty schedule_path stands for no FILE at all.
    if (files.front().empty()) return bad("the schedule file name is empty");
    std::string why;
    result.schedule_path = absolute_path(files.front(), why);
    // An empty result is how a failure shows; why then holds the reason.
    if (result.schedule_path.empty()) return bad(why);
  }
  return result;
}

// exit_status is written only when the result is true: 0 for success, 1 when the login entry could
// not be changed, 2 for bad arguments.
bool answer_without_window(const StartArguments& args, int& exit_status) {
  switch (args.action) {
    case StartArguments::Action::run:
      return false;
    case StartArguments::Action::help:
      std::cout << start_usage << std::flush;
      exit_status = 0;
      return true;
    case StartArguments::Action::version:
      std::cout << start_version_text() << '\n' << std::flush;
      exit_status = 0;
      return true;
    case StartArguments::Action::autostart: {
      std::string message;
      const bool done = set_autostart(args.autostart_on, message);
      (done ? std::cout : std::cerr) << (done ? "" : "plenwick: ") << message << '\n' << std::flush;
      exit_status = done ? 0 : 1;
      return true;
    }
    case StartArguments::Action::bad:
      // Here the usage goes to standard error, while --help prints it to standard output.
      std::cerr << "plenwick: " << args.error << '\n' << start_usage;
      exit_status = 2;
      return true;
  }
  return false;
}

}  // namespace plenwick

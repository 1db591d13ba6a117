#include "app/start_arguments.h"

#include <filesystem>
#include <iostream>

#include "base/option_parser.h"
#include "base/text_codec.h"

namespace plenwick {
namespace {

StartArguments bad(std::string why) {
  StartArguments a;
  a.action = StartArguments::Action::bad;
  a.error = std::move(why);
  return a;
}

}  // namespace

std::string start_version_text() { return "plenwick " PLENWICK_VERSION; }

StartArguments parse_start_arguments(const std::vector<std::string>& args) {
  static const option options[] = {
      {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {}};
  StartArguments result;
  OptionParser parser(args, "h", options);
  for (int c; (c = parser.next()) != -1;) {
    if (c == 'h' || c == 'V') {
      result.action = c == 'h' ? StartArguments::Action::help : StartArguments::Action::version;
      return result;
    }
    return bad("unknown option " + parser.offending());
  }
  const std::vector<std::string> files = parser.operands();
  if (files.size() > 1) return bad("only one schedule file can be given");
  if (files.size() == 1) {
    if (files.front().empty()) return bad("the schedule file name is empty");
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(files.front(), ec);
    if (ec) return bad("cannot make \"" + files.front() + "\" an absolute path: " + ec.message());
    result.schedule_path = WidenText(absolute.lexically_normal().string());
  }
  return result;
}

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
    case StartArguments::Action::bad:
      std::cerr << "plenwick: " << args.error << '\n' << start_usage;
      exit_status = 2;
      return true;
  }
  return false;
}

}  // namespace plenwick

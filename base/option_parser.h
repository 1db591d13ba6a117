// Command-line options through getopt_long, over arguments held as strings:
// GNU style (options and operands in any order, "--" ends the options,
// "--name=value" or "--name value", unambiguous prefixes of long names).
//
//   const option longs[] = {{"help", no_argument, nullptr, 'h'}, {}};
//   OptionParser parser(args, "h", longs);
//   for (int c; (c = parser.next()) != -1;)
//     if (c == '?') return bad("unknown option " + parser.offending());
//   for (const std::string& operand : parser.operands()) ...
#pragma once

#include <getopt.h>

#include <string>
#include <vector>

namespace plenwick {

class OptionParser {
 public:
  // `args` are the arguments after the program's name.
  OptionParser(const std::vector<std::string>& args, const char* short_options, const option* long_options);

  // The next option as getopt_long gives it (its short letter or the value
  // of its table row); '?' for an unknown option, ':' for a missing value;
  // -1 after the last option.
  int next();
  // The value of the option next() returned.
  const std::string& value() const { return value_; }
  // The long name of the option next() returned ("--at"), or "-x" for a short one.
  std::string name() const;
  // The argument an unknown option or a missing value came from.
  std::string offending() const { return offending_; }
  // The arguments that are not options, in order (valid once next() gave -1).
  std::vector<std::string> operands() const;

 private:
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
  std::string short_options_;
  const option* long_options_;
  int long_index_ = -1;
  int last_ = 0;
  std::string value_;
  std::string offending_;
};

}  // namespace plenwick

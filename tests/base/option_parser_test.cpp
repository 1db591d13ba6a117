// Command lines as both programs read them: options anywhere, "--", values
// joined or apart, and what is said about a bad one.
#include "base/option_parser.h"

#include <gtest/gtest.h>

namespace plenwick {
namespace {

// The empty entry ends the table, as getopt_long tables require. 'f' is just the code returned for
// --format: parse() passes "h" as the only short option.
const option long_options[] = {{"help", no_argument, nullptr, 'h'}, {"format", required_argument, nullptr, 'f'}, {}};

struct Parsed {
  std::vector<std::string> seen;  // "-h", "--format=json", "?ARG", ":ARG"
  std::vector<std::string> operands;
};

// Runs the parser to its end and records what it reported. At the first bad option it returns at
// once, before the operands are fetched, which is why the failing cases below expect no operands
// even where "a" was given.
Parsed parse(const std::vector<std::string>& args) {
  Parsed p;
  OptionParser parser(args, "h", long_options);
  for (int c; (c = parser.next()) != -1;) {
    if (c == '?' || c == ':') {
      p.seen.push_back(std::string(1, static_cast<char>(c)) + parser.offending());
      return p;
    }
    // The name is recorded as the parser reports it, so "--form json" must come out as
    // "--format=json", with the prefix completed.
    p.seen.push_back(c == 'f' ? parser.name() + "=" + parser.value() : parser.name());
  }
  p.operands = parser.operands();
  return p;
}

TEST(OptionParser, ReadsGnuStyleCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> seen;
    std::vector<std::string> operands;
  };
  // Operands may stand before options: "a.schl --format json" still finds the option. After "--"
  // everything is an operand, even "--help", and a lone "-" is one as well. An unknown option is
  // reported with its value attached, as "?--bogus=1", and a missing value with ':' in place of
  // '?'.
  const Case cases[] = {
      {{"a.schl"}, {}, {"a.schl"}},
      {{"a.schl", "--format", "json"}, {"--format=json"}, {"a.schl"}},
      {{"--format=ics", "a.schl", "-h"}, {"--format=ics", "-h"}, {"a.schl"}},
      {{"--form", "json", "a"}, {"--format=json"}, {"a"}},  // an unambiguous prefix
      {{"--", "-odd.schl", "--help"}, {}, {"-odd.schl", "--help"}},
      {{"-", "b"}, {}, {"-", "b"}},
      {{"--bogus=1", "a"}, {"?--bogus=1"}, {}},
      {{"a", "-x"}, {"?-x"}, {}},
      {{"a", "--format"}, {":--format"}, {}},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.seen, c.seen) << ::testing::PrintToString(c.args);
    EXPECT_EQ(p.operands, c.operands) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace plenwick

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli/eval_arguments.h"

namespace plenwick {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path scratch() {
  static const fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / ("plenwick-cli-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

Result run(const std::vector<std::string>& args) {
  std::string command = quoted(PLENWICK_EVAL);
  for (const std::string& a : args) command += " " + quoted(a);
  const fs::path out = scratch() / "out", err = scratch() / "err";
  const int raw = std::system((command + " >" + quoted(out) + " 2>" + quoted(err)).c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

std::string write_file(const std::string& name, const std::string& text) {
  const fs::path path = scratch() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string without_timings(const std::string& text) {
  return std::regex_replace(text, std::regex("Thoi gian la [0-9.e+-]+\n"), "Thoi gian la *\n");
}

TEST(PlenwickEval, WritesTheTraceAndOneLinePerTask) {
  const Result r = run({"--at", "2024-03-01 10:00", std::string(CLI_FIXTURES) + "/shed.schl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(without_timings(r.out), without_timings(slurp(std::string(CLI_FIXTURES) + "/shed.expected")));
  EXPECT_EQ(r.err, "");
}

TEST(PlenwickEval, ReadsTheCurrentTimeWithoutAt) {
  const Result r = run({std::string(CLI_FIXTURES) + "/shed.schl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("task\t5\tinspect\t85520\t0\t30\t30\t"), std::string::npos) << r.out;
}

TEST(PlenwickEval, AScheduleWithoutTasksListsNothing) {
  const Result r = run({"--at=2024-01-02 00:00", write_file("empty.schl", "2024\nmap configuration\nBasic Element:\nBasic Relation:\n")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(PlenwickEval, FilesTheReaderRejects) {
  struct Case {
    const char* what;
    std::string path;
    std::string out;
  };
  const Case cases[] = {
      {"missing", (scratch() / "no-such.schl").string(), "Error handler : The file is not correct format ! "},
      {"a folder", scratch().string(), "Error handler : The file is not correct format ! "},
      {"second line", write_file("second.schl", "2024\nmap\nBasic Element:\n"),
       "Error handler : The file is not correct format ! "},
      {"third line", write_file("third.schl", "2024\nmap configuration\nElements:\nA(0,0)\n"),
       "Error handling : file is not right format !\n"},
  };
  for (const Case& c : cases) {
    const Result r = run({c.path});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

TEST(PlenwickEval, BadArguments) {
  const std::string file = std::string(CLI_FIXTURES) + "/shed.schl";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--verbose", file},
      {"-x", file},
      {"--at", "2024-02-30 10:00", file},
      {"--at", "2024-3-1 10:00", file},
      {"--at", "2024-03-01 24:00", file},
      {"--at", "2024-03-01T10:00", file},
      {"--at", "2024-03-01 10:00", "--at", "2024-03-01 10:00", file},
      {file, "--at"},
      {file, file},
  };
  for (const auto& args : cases) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find(kEvalUsage), std::string::npos) << ::testing::PrintToString(args);
  }
}

TEST(PlenwickEval, HelpPrintsTheUsage) {
  const Result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kEvalUsage);
}

TEST(ParseLocalMinute, CalendarChecks) {
  EXPECT_TRUE(parse_local_minute("2024-02-29 23:59"));
  EXPECT_FALSE(parse_local_minute("2023-02-29 12:00"));
  EXPECT_TRUE(parse_local_minute("2000-02-29 00:00"));
  EXPECT_FALSE(parse_local_minute("1900-02-29 00:00"));
  EXPECT_FALSE(parse_local_minute("2024-13-01 00:00"));
  EXPECT_FALSE(parse_local_minute("2024-00-01 00:00"));
  EXPECT_FALSE(parse_local_minute("2024-01-01 00:60"));
  EXPECT_FALSE(parse_local_minute("2024-01-01 00:00 "));
}

}  // namespace
}  // namespace plenwick

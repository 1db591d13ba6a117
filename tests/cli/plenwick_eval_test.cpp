/*
 * Runs the built plenwick-eval program as a child process and checks its exit status, standard
 * output and standard error. run() quotes separate arguments, while run_shell() takes a whole bash
 * line for pipes, redirections and environment settings; both send the two streams to files in one
 * scratch folder and read them back. The runs show three outcomes: 0 for success, 1 when input or
 * output fails, 2 for bad arguments. Only the last test calls a parser directly, without a child
 * process.
 */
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

// A status of -1 stands for a child that did not exit normally, such as one ended by a signal, so
// no expected exit code can match it by chance.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Inside single quotes the shell leaves all characters alone except the quote itself. That one is
// written by closing the string, adding an escaped quote and opening it again: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Reads in binary so that bytes are compared as written. A file that can't be opened gives an
// empty string, the same as an empty file.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path scratch() {
  // The static makes the folder once per process, and the process id keeps parallel runs apart.
  // Tests share the folder, so the names they pass to write_file() must not clash with each other
  // or with "out" and "err".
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
  // Both files are read before returning, because the next run writes to the same two names.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

std::string write_file(const std::string& name, const std::string& text) {
  const fs::path path = scratch() / name;
  // The stream is a temporary and closes at the end of this statement, so the text is complete on
  // disk before a child reads it.
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// The measured time differs from run to run, so its number is replaced by a star. Compared texts
// must both pass through here, the stored expectation too.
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
  // Only the part of the line that doesn't depend on the current time is compared: index, name and
  // the four bounds. What follows the last tab changes with the clock.
  EXPECT_NE(r.out.find("task\t5\tinspect\t85520\t0\t30\t30\t"), std::string::npos) << r.out;
}

TEST(PlenwickEval, AScheduleWithoutTasksListsNothing) {
  const Result r = run({"--at=2024-01-02 00:00", write_file("empty.schl", "2024\nmap configuration\nBasic Element:\nBasic Relation:\n")});
  EXPECT_EQ(r.status, 0);
  // Empty output means that the trace is missing too, not only the task lines.
  EXPECT_EQ(r.out, "");
}

TEST(PlenwickEval, FilesThatCannotBeReadAsSchedulesAreErrorsOnStandardError) {
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {(scratch() / "no-such.schl").string(), "the file does not exist"},
      {scratch().string(), "it is a folder, not a file"},
      {write_file("nothing.schl", ""), "the file is empty"},
      {write_file("second.schl", "2024\nmap\nBasic Element:\n"),
       "it is not a schedule file: \"map configuration\" does not follow the beginning year"},
      {write_file("third.schl", "2024\nmap configuration\nElements:\nA(0,0)\n"),
       "it is not a schedule file: \"Basic Element:\" does not follow \"map configuration\""},
      {"/dev/zero", "it is a device, not a schedule file"},  // would be read without end
  };
  for (const Case& c : cases) {
    const Result r = run({c.path});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    // The message is compared whole, so it must name the path as it was given and contain just the
    // one line.
    EXPECT_EQ(r.err, "plenwick-eval: " + c.path + ": " + c.why + "\n");
  }
}

// Runs a shell command line (bash, for process substitution).
Result run_shell(const std::string& line) {
  const fs::path out = scratch() / "out", err = scratch() / "err";
  // system() uses sh, which may not know process substitution, so bash is called by name. The line
  // is quoted as one argument and the redirections stand outside it, so they catch the output of
  // all commands in a pipeline.
  const std::string command = "bash -c " + quoted(line) + " >" + quoted(out) + " 2>" + quoted(err);
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

TEST(PlenwickEval, AScheduleFromAPipeEqualsTheSameFileByName) {
  const std::string file = std::string(CLI_FIXTURES) + "/shed.schl";
  const std::string eval = quoted(PLENWICK_EVAL) + " --at '2024-03-01 10:00' ";
  const Result by_name = run({"--at", "2024-03-01 10:00", file});
  ASSERT_EQ(by_name.status, 0);
  // The three lines give the schedule as redirected input, through a pipe and as a path that bash
  // makes for a command's output. A pipe can't be read twice or rewound, yet the result must equal
  // that of the named file.
  for (const std::string& line : {eval + "/dev/stdin < " + quoted(file), "cat " + quoted(file) + " | " + eval + "/dev/stdin",
                                  eval + "<(cat " + quoted(file) + ")"}) {
    const Result piped = run_shell(line);
    EXPECT_EQ(piped.status, 0) << line;
    EXPECT_EQ(without_timings(piped.out), without_timings(by_name.out)) << line;
    EXPECT_EQ(piped.err, "") << line;
  }
  // An input without bytes gets the same message as an empty file, not the one for devices.
  const Result empty_pipe = run_shell(eval + "/dev/stdin < /dev/null");
  EXPECT_EQ(empty_pipe.status, 1);
  EXPECT_EQ(empty_pipe.err, "plenwick-eval: /dev/stdin: the file is empty\n");
}

TEST(PlenwickEval, PrintsNamesOfAWindows1252FileAsUtf8) {
  const Result r = run({"--at", "2024-01-02 00:00",
                        write_file("cp1252.schl", "2024\nmap configuration\nBasic Element:\nCaf\xE9(0,0)\n"
                                                  "Basic Relation:\n")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("task\t0\tCaf\xC3\xA9\t"), std::string::npos) << r.out;
}

TEST(PlenwickEval, BadArguments) {
  const std::string file = std::string(CLI_FIXTURES) + "/shed.schl";
  // Besides unknown options and a wrong number of files, these hold a day that doesn't exist, a
  // month without its leading zero, hour 24, a "T" in place of the space, and --at given twice,
  // refused even when both values agree.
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
    // The usage follows a message that differs by case, so it is searched for and not compared
    // with the whole text.
    EXPECT_NE(r.err.find(eval_usage), std::string::npos) << ::testing::PrintToString(args);
  }
}

// Under a zone with summer time, a local time the clocks skip when they go
// forward is refused as bad arguments are; the hour they repeat when they go
// back is taken at its first occurrence (summer time), as DTSTAMP shows.
TEST(PlenwickEval, AtRefusesALocalTimeTheClocksSkip) {
  const std::string file = std::string(CLI_FIXTURES) + "/shed.schl";
  struct Case {
    const char* zone;
    const char* at;
    bool exists;
  };
  const Case cases[] = {
      {"Europe/Berlin", "2026-03-29 02:30", false}, {"Europe/Berlin", "2026-03-29 02:00", false},
      {"Europe/Berlin", "2026-03-29 02:59", false}, {"Europe/Berlin", "2026-03-29 01:59", true},
      {"Europe/Berlin", "2026-03-29 03:00", true},  {"America/New_York", "2026-03-08 02:30", false},
      {"UTC", "2026-03-29 02:30", true},            {"Europe/Berlin", "2026-10-25 02:30", true},
  };
  for (const Case& c : cases) {
    // TZ stands before the command, so it holds for the child alone and the test's own zone stays
    // as it was.
    const Result r = run_shell(std::string("TZ=") + c.zone + " " + quoted(PLENWICK_EVAL) + " --at '" + c.at +
                               "' --format json " + quoted(file));
    SCOPED_TRACE(std::string(c.zone) + " " + c.at);
    if (c.exists) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(std::string("\"local_time\": \"") + c.at + "\""), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      // Searching backwards from position 0 can only match at the start, so the message must come
      // first, with the usage after it.
      EXPECT_EQ(r.err.rfind(std::string("plenwick-eval: there is no local time \"") + c.at +
                                "\": the clocks skip it (they go forward at that time)\n",
                            0),
                0u)
          << r.err;
      EXPECT_NE(r.err.find(eval_usage), std::string::npos);
    }
  }
  struct Twice {
    const char* zone;
    const char* at;
    const char* stamp;
  };
  // 02:30 in summer time is 00:30 UTC; the second 02:30, in winter time, would be 01:30 UTC. In
  // New York the first 01:30 is four hours behind UTC, which gives 05:30. The July case is an
  // ordinary time for comparison.
  for (const Twice& c : {Twice{"Europe/Berlin", "2026-10-25 02:30", "DTSTAMP:20261025T003000Z"},
                         Twice{"America/New_York", "2026-11-01 01:30", "DTSTAMP:20261101T053000Z"},
                         Twice{"Europe/Berlin", "2026-07-01 12:00", "DTSTAMP:20260701T100000Z"}}) {
    const Result r = run_shell(std::string("TZ=") + c.zone + " " + quoted(PLENWICK_EVAL) + " --at '" + c.at +
                               "' --format ics " + quoted(file));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.stamp), std::string::npos) << c.zone << " " << c.at;
  }
}

// The input's copy lives in memory, never in TMPDIR, so nothing can be left
// there however the run ends: a TMPDIR that cannot be written changes nothing.
TEST(PlenwickEval, KeepsNoCopyOfItsInputOnDisk) {
  const fs::path tmp = scratch() / "tmpdir";
  fs::create_directories(tmp);
  const std::string file = std::string(CLI_FIXTURES) + "/shed.schl";
  const Result by_name = run({"--at", "2024-03-01 10:00", file});
  // The first folder exists and would show a file left behind, as the last check looks for; the
  // second doesn't exist, so an attempt to create a file there would fail.
  for (const std::string& folder : {tmp.string(), (scratch() / "no-such-folder").string()}) {
    const Result r = run_shell("TMPDIR=" + quoted(folder) + " " + quoted(PLENWICK_EVAL) +
                               " --at '2024-03-01 10:00' /dev/stdin < " + quoted(file));
    EXPECT_EQ(r.status, 0) << folder << ": " << r.err;
    EXPECT_EQ(without_timings(r.out), without_timings(by_name.out)) << folder;
  }
  EXPECT_TRUE(fs::is_empty(tmp));
}

// A schedule whose matrix would not fit in memory (400000 tasks: 596 GB) is
// refused before the evaluation, with the task count and the memory needed.
TEST(PlenwickEval, AScheduleTooLargeForMemoryIsRefusedWithAMessage) {
  // The matrix has 400000 * 400000 cells. At 4 bytes a cell that is 640000000000 bytes, or 596.0
  // when divided by 2 to the power of 30, the figure in the message.
  std::string text = "2000\nmap configuration\nBasic Element:\n";
  for (int i = 0; i < 400000; ++i) text += "t" + std::to_string(i) + "(0,0)\n";
  const std::string file = write_file("huge.schl", text + "Basic Relation:\n");
  const Result r = run({file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string start = "plenwick-eval: " + file + ": its 400000 tasks need about 596.0 GB of memory for the evaluation, more than the ";
  // Only the start is compared, since the amount of memory named after it depends on the machine.
  EXPECT_EQ(r.err.substr(0, start.size()), start);
}

// An output that takes nothing (a full disk) is a failure the user is told about.
TEST(PlenwickEval, AnOutputThatCannotBeWrittenIsReported) {
  const std::string file = std::string(CLI_FIXTURES) + "/shed.schl";
  // /dev/full refuses writes with "no space left". Output is usually buffered, so such a failure
  // may appear only when the buffer is flushed at the end; the text, JSON and help outputs must
  // all notice it. The redirection inside the line takes precedence over the one in run_shell().
  for (const std::string& args : {std::string("--at '2024-03-01 10:00' ") + quoted(file),
                                  std::string("--format json ") + quoted(file), std::string("--help")}) {
    const Result r = run_shell(quoted(PLENWICK_EVAL) + " " + args + " >/dev/full");
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err, "plenwick-eval: cannot write the output: No space left on device\n") << args;
  }
}

TEST(PlenwickEval, HelpPrintsTheUsage) {
  const Result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, eval_usage);
}

TEST(PlenwickEval, TextFormatAndTimelineLeaveTheDefaultOutputAlone) {
  const std::string file = std::string(CLI_FIXTURES) + "/shed.schl";
  const std::string expected = without_timings(slurp(std::string(CLI_FIXTURES) + "/shed.expected"));
  const std::string svg = (scratch() / "shed.svg").string();
  // Asking for the default format by name, or for a picture as well, must leave standard output as
  // it is without those options.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--format", "text", "--at", "2024-03-01 10:00", file},
        std::vector<std::string>{"--at", "2024-03-01 10:00", "--timeline", svg, file}}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(without_timings(r.out), expected) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(slurp(svg).rfind("<?xml", 0), 0u);
}

TEST(PlenwickEval, DocumentsCarryNoTraceAndFailuresGoToStandardError) {
  const std::string file = std::string(CLI_FIXTURES) + "/shed.schl";
  const Result json = run({"--format", "json", "--at", "2024-03-01 10:00", file});
  EXPECT_EQ(json.status, 0);
  // The document must begin with the first byte of the output, so no trace line may come before
  // it.
  EXPECT_EQ(json.out.rfind("{\n", 0), 0u);
  EXPECT_EQ(json.out.find("Thoi gian la"), std::string::npos);
  const Result ics = run({"--format", "ics", (scratch() / "no-such.schl").string()});
  EXPECT_EQ(ics.status, 1);
  // A failed run writes no part of a calendar, so a reader of the output can't take a fragment for
  // a result.
  EXPECT_EQ(ics.out, "");
  EXPECT_EQ(ics.err.rfind("plenwick-eval: ", 0), 0u) << ics.err;
}

TEST(PlenwickEval, AnUnwritableTimelineFailsAndWritesNothing) {
  const fs::path folder = scratch() / "missing-folder";
  const Result r = run({"--timeline", (folder / "t.svg").string(), std::string(CLI_FIXTURES) + "/shed.schl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write the timeline"), std::string::npos) << r.err;
  // The missing folder must not be created on the way to the failure.
  EXPECT_FALSE(fs::exists(folder));

  // Never over the schedule itself, whatever the spelling of its name.
  const std::string schedule = write_file("own.schl", slurp(std::string(CLI_FIXTURES) + "/shed.schl"));
  const Result same = run({"--timeline", (scratch() / "." / "own.schl").string(), schedule});
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("would overwrite the schedule file"), std::string::npos) << same.err;
  EXPECT_EQ(slurp(schedule), slurp(std::string(CLI_FIXTURES) + "/shed.schl"));
}

TEST(PlenwickEval, VersionPrintsTheVersion) {
  const Result r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "plenwick-eval 1.0\n");
}

TEST(ParseLocalMinute, CalendarChecks) {
  // The century rule is covered on both sides: 2000 is divisible by 400 and has a 29 February,
  // 1900 is not and has none. The last case shows that the whole text must match, so one trailing
  // space is enough to refuse it.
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

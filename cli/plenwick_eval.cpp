// plenwick-eval: evaluates a schedule file once and lists every task's
// bounds and status, as text (the default), JSON or iCalendar, and can draw
// the schedule as a timeline picture. Exit status 0 when done, 1 when the
// file cannot be read as a schedule or an output cannot be written, 2 for
// bad arguments. Reasons go to standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/eval_arguments.h"
#include "cli/exports.h"
#include "cli/schedule_snapshot.h"
#include "cli/standard_output.h"
#include "cli/timeline_svg.h"
#include "engine/evaluation.h"
#include "engine/memory_budget.h"
#include "model/minute_clock.h"
#include "model/schedule_file.h"
#include "base/whole_file.h"

namespace {

using plenwick::eval::exact_number;

void write_task_lines(plenwick::ScheduleMap& map) {
  auto guard = map.lock();
  int index = 0;
  for (const plenwick::BasicElement* t = map.tasks.first; t; t = t->next, ++index) {
    std::cout << "task\t" << index << '\t' << t->name_ref() << '\t' << exact_number(t->earliest_start) << '\t'
              << exact_number(t->latest_start) << '\t' << exact_number(t->min_link) << '\t' << exact_number(t->max_link) << '\t'
              << exact_number(t->status) << '\n';
  }
  std::cout.flush();
}

constexpr const char* problem_device = "it is a device, not a schedule file";

// The whole input, read once, so a pipe or a process substitution works as a
// file does. Null, with the reason, when it cannot be read.
std::unique_ptr<plenwick::WholeFile> read_input(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ENOENT ? plenwick::problem_missing : std::strerror(errno);
    return nullptr;
  }
  struct Closing {
    int fd;
    ~Closing() { ::close(fd); }
  } const closing{fd};
  // A device (/dev/zero, a disk) would be read without end. A terminal is
  // standard input typed at, and the null device is empty.
  if (struct stat st {}; ::fstat(fd, &st) == 0 &&
                         (S_ISBLK(st.st_mode) || (S_ISCHR(st.st_mode) && !::isatty(fd) &&
                                                  st.st_rdev != makedev(1, 3)))) {
    why = problem_device;
    return nullptr;
  }
  auto input = std::make_unique<plenwick::WholeFile>(fd);
  if (input->read()) return input;
  why = input->problem();
  return nullptr;
}

int cannot_read(const std::string& file, const std::string& why) {
  std::cerr << "plenwick-eval: " << file << ": " << why << '\n';
  return 1;
}

// The local time the clock reads, as "YYYY-MM-DD HH:MM".
std::string local_time_text(const std::optional<std::tm>& t) {
  if (!t) return "unknown";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday,
                t->tm_hour, t->tm_min);
  return buffer;
}

// The moment of the export in UTC seconds: the --at local time (its first
// occurrence), else now.
std::time_t export_moment(const plenwick::EvalArguments& args) {
  if (!args.at) return std::time(nullptr);
  return plenwick::local_moment(*args.at).value_or(std::time(nullptr));
}

// A stream that drops what it is given: the trace, when a document is written.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The exit status for the arguments when they ask for anything but an
// evaluation (help, the version, bad arguments); none for an evaluation.
std::optional<int> answer_without_evaluating(const plenwick::EvalArguments& args) {
  switch (args.action) {
    case plenwick::EvalArguments::Action::help:
      std::cout << plenwick::eval_usage;
      return 0;
    case plenwick::EvalArguments::Action::version:
      std::cout << "plenwick-eval " PLENWICK_VERSION "\n";
      return 0;
    case plenwick::EvalArguments::Action::bad:
      std::cerr << "plenwick-eval: " << args.error << '\n' << plenwick::eval_usage;
      return 2;
    case plenwick::EvalArguments::Action::evaluate:
      break;
  }
  if (std::error_code same_error; !args.timeline.empty() &&
                                  std::filesystem::equivalent(args.timeline, args.file, same_error)) {
    std::cerr << "plenwick-eval: the timeline would overwrite the schedule file " << args.file << '\n';
    return 2;
  }
  return std::nullopt;
}

// The clock the evaluation reads: the --at time, else the system's.
plenwick::LocalTimeSource clock_source(const plenwick::EvalArguments& args) {
  if (!args.at) return plenwick::system_local_time;
  const plenwick::LocalMinute& at = *args.at;
  plenwick::LocalTimeSource source = plenwick::fixed_local_time(at.year, at.month, at.day, at.hour, at.minute);
  plenwick::set_local_time_source(source);
  return source;
}

// The schedule of the file, small enough to evaluate; null, with the reason
// written, when it cannot be.
std::unique_ptr<plenwick::ScheduleMap> load_for_evaluation(const std::string& file) {
  std::string why;
  std::unique_ptr<plenwick::WholeFile> input = read_input(file, why);
  if (!input) {
    cannot_read(file, why);
    return nullptr;
  }
  std::string problem;
  std::unique_ptr<plenwick::ScheduleMap> map = plenwick::load_schedule_text(input->text(), &problem);
  input.reset();  // the map holds what it needs: the bytes are not kept through the evaluation
  if (problem.empty())
    problem = plenwick::evaluation_memory_problem(map->tasks.count.load(), map->relations.count.load());
  if (!problem.empty()) {
    cannot_read(file, problem);
    return nullptr;
  }
  return map;
}

// What one evaluation run read and found besides the map's bounds.
struct Evaluation {
  double now = 0;
  std::optional<std::tm> clock_reading;
  std::vector<plenwick::Classification> classified;
};

// One evaluation run without the loop; the trace goes to `trace`, standard
// output when null.
Evaluation evaluate_once(plenwick::ScheduleMap& map, const plenwick::LocalTimeSource& source, std::ostream* trace) {
  Evaluation result;
  plenwick::EvaluationOptions options;
  options.enter_loop = false;
  options.out = trace;
  options.clock = [&](const plenwick::ScheduleMap& m) {
    result.clock_reading = source();
    result.now = plenwick::minute_clock(m, [&] { return result.clock_reading; });
    return result.now;
  };
  options.classified = [&](int32_t task, const plenwick::Classification& c) {
    if (static_cast<size_t>(task) >= result.classified.size()) result.classified.resize(static_cast<size_t>(task) + 1);
    result.classified[static_cast<size_t>(task)] = c;
  };
  plenwick::evaluation_run(map, options);
  return result;
}

// The timeline and the JSON or iCalendar document the arguments ask for;
// the exit status.
int write_documents(const plenwick::EvalArguments& args, plenwick::ScheduleMap& map, const Evaluation& evaluation) {
  const std::string evaluated_at = local_time_text(evaluation.clock_reading);
  const plenwick::eval::ScheduleSnapshot snapshot =
      plenwick::eval::take_snapshot(map, args.file, evaluation.now, evaluation.classified);
  if (!args.timeline.empty()) {
    std::string error;
    if (!plenwick::eval::write_file_whole(args.timeline, plenwick::eval::timeline_svg(snapshot, evaluated_at),
                                          error)) {
      std::cerr << "plenwick-eval: cannot write the timeline: " << error << '\n';
      return 1;
    }
  }
  if (args.format == plenwick::OutputFormat::json) {
    std::cout << plenwick::eval::to_json(snapshot, evaluated_at) << std::flush;
  } else if (args.format == plenwick::OutputFormat::ics) {
    std::cout << plenwick::eval::to_ics(snapshot, export_moment(args)) << std::flush;
  }
  return 0;
}

// The evaluation on the command line; its exit status.
int evaluate(int argc, char** argv) {
  const plenwick::EvalArguments args = plenwick::parse_eval_arguments(std::vector<std::string>(argv + 1, argv + argc));
  if (const std::optional<int> status = answer_without_evaluating(args)) return *status;
  const plenwick::LocalTimeSource source = clock_source(args);
  const bool text = args.format == plenwick::OutputFormat::text;

  std::unique_ptr<plenwick::ScheduleMap> map = load_for_evaluation(args.file);
  if (!map) return 1;
  NullBuffer drop;
  std::ostream quiet(&drop);
  const Evaluation evaluation = evaluate_once(*map, source, text ? nullptr : &quiet);
  if (!args.timeline.empty() || !text) {
    if (const int status = write_documents(args, *map, evaluation); status != 0) return status;
  }
  if (text) write_task_lines(*map);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  plenwick::eval::StandardOutput output;
  int status = 1;
  try {
    status = evaluate(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "plenwick-eval: there is not enough memory for this schedule\n";
  }
  if (const std::string why = output.finish(); !why.empty()) {
    std::cerr << "plenwick-eval: cannot write the output: " << why << '\n';
    return 1;
  }
  return status;
}

// plenwick-eval: evaluates a schedule file once and lists every task's
// bounds and status. Exit status 0 when done, 1 when the file cannot be
// read as a schedule, 2 for bad arguments.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/eval_arguments.h"
#include "engine/evaluation.h"
#include "model/minute_clock.h"
#include "model/schedule_file.h"

namespace {

std::string number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

void write_task_lines(plenwick::ScheduleMap& map) {
  auto guard = map.lock();
  int index = 0;
  for (const plenwick::BasicElement* t = map.tasks.first; t; t = t->next, ++index) {
    std::cout << "task\t" << index << '\t' << t->name_ref() << '\t' << number(t->earliest_start) << '\t'
              << number(t->latest_start) << '\t' << number(t->min_link) << '\t' << number(t->max_link) << '\t'
              << number(t->status) << '\n';
  }
  std::cout.flush();
}

// The file must read as a schedule; the reader writes its own message.
bool readable_schedule(const std::string& path) {
  plenwick::ElementList probe;
  const bool ok = plenwick::read_elements(probe, path) == plenwick::ReadResult::ok;
  std::cout.flush();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const plenwick::EvalArguments args = plenwick::parse_eval_arguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (args.action) {
    case plenwick::EvalArguments::Action::help:
      std::cout << plenwick::kEvalUsage;
      return 0;
    case plenwick::EvalArguments::Action::bad:
      std::cerr << "plenwick-eval: " << args.error << '\n' << plenwick::kEvalUsage;
      return 2;
    case plenwick::EvalArguments::Action::evaluate:
      break;
  }
  if (args.at) {
    const plenwick::LocalMinute& at = *args.at;
    plenwick::set_local_time_source(plenwick::fixed_local_time(at.year, at.month, at.day, at.hour, at.minute));
  }
  if (!readable_schedule(args.file)) return 1;
  std::unique_ptr<plenwick::ScheduleMap> map = plenwick::load_schedule(args.file);
  plenwick::EvaluationOptions options;
  options.enter_loop = false;
  plenwick::evaluation_run(*map, options);
  write_task_lines(*map);
  return 0;
}

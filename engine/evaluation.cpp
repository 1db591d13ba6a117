#include "engine/evaluation.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <vector>

#include "model/minute_clock.h"

namespace plenwick {
namespace {

long long whole_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

double read_clock(const EvaluationOptions& options, const ScheduleMap& map) {
  return options.clock ? options.clock(map) : minute_clock(map);
}

std::ostream& output(const EvaluationOptions& options) { return options.out ? *options.out : std::cout; }

// Row 0 of a closure for the first n tasks.
std::vector<double> first_row(const ScheduleMap& map, int32_t n) {
  std::vector<double> row(static_cast<size_t>(n));
  for (int32_t t = 0; t < n; ++t) row[t] = matrix_cell(map, 0, t);
  return row;
}

// The results of both closures. The matrix is rebuilt from the same file and
// the same links for every task, so the closures are the same for all tasks
// of a run: they are computed once, during the first task's pass (whose time
// therefore includes them), and the longest closure stays as the map's
// matrix for the row scans of the later tasks.
struct Closures {
  std::vector<double> earliest;
  std::vector<double> latest;
};

bool compute_closures(ScheduleMap& map, int32_t n, const std::stop_token& stop, Closures& result) {
  if (!shortest_closure(map, stop)) return false;
  result.earliest = first_row(map, n);
  if (!longest_closure(map, stop)) return false;
  result.latest = first_row(map, n);
  return true;
}

struct TaskResult {
  RowScan scan;
  double earliest = 0.0;
  double latest = 0.0;
};

// Stores the results into task i, if the editor has not shortened the list
// meanwhile.
void store_results(ScheduleMap& map, int32_t i, const TaskResult& r) {
  auto guard = map.lock();
  BasicElement* task = map.tasks.at(i);
  if (!task) return;
  task->max_link.store(r.scan.max_link);
  task->min_link.store(r.scan.min_link);
  task->latest_start.store(r.latest);
  task->earliest_start.store(r.earliest);
}

void trace(std::ostream& out, const std::string& line) { write_lines(out, {line}); }

}  // namespace

RowScan scan_row(const ScheduleMap& map, int32_t i, int32_t n) {
  double smallest = 2147483648.0;
  int32_t largest = 0;
  auto take = [&](int32_t v) {
    if (v != 0 && v != INT32_MAX && v != INT32_MIN && v != -1 && v < smallest) smallest = v;
    if (v > largest) largest = v;
  };
  const EvaluationMatrix* m = map.matrix.get();
  int32_t j = 0;
  if (m && i >= 0 && i < m->size()) {
    const int32_t* row = m->row_view(i);
    for (const int32_t inside = std::min(n, m->size()); j < inside; ++j) take(row[j]);
  }
  if (j < n) take(integer_view(matrix_cell(map, i, j)));  // every later cell is the fill
  return {smallest == 2147483648.0 ? static_cast<double>(n) : smallest, static_cast<double>(largest)};
}

void evaluation_run(ScheduleMap& map, const EvaluationOptions& options) {
  std::ostream& out = output(options);
  const int32_t n = map.tasks.count.load();
  map.max_latest.store(0.0);
  map.min_earliest.store(2147483648.0);
  map.task_seconds.store(2147483648.0);
  build_matrix(map, max_fill);
  const double w = read_clock(options, map);
  map.evaluated.store(true);

  Closures closures;
  for (int32_t i = 0; i < n; ++i) {
    if (options.stop.stop_requested()) return;
    TaskResult result;
    result.scan = scan_row(map, i, n);
    const long long start = whole_seconds();
    if (i == 0 && !compute_closures(map, n, options.stop, closures)) return;
    result.earliest = closures.earliest[i];
    result.latest = closures.latest[i];
    store_results(map, i, result);
    trace(out, "min of task " + std::to_string(i) + " " + format_number(result.latest));
    trace(out, "max of task " + std::to_string(i) + " " + format_number(result.earliest));
    map.tasks_done.store(i + 1);
    map.task_seconds.store(static_cast<double>(whole_seconds() - start));
    trace(out, "Thoi gian la " + format_number(map.task_seconds.load()));
    if (result.latest > map.max_latest.load()) map.max_latest.store(result.latest);
    if (result.earliest < map.min_earliest.load()) map.min_earliest.store(result.earliest);
    classify_task(map, i, w, out);
  }
  if (options.enter_loop) reclassify_loop(map, options.period, options);
}

void reclassify_loop(ScheduleMap& map, std::chrono::milliseconds period, const EvaluationOptions& options) {
  std::ostream& out = output(options);
  const int32_t n = map.tasks.count.load();
  std::mutex pause_mutex;
  std::condition_variable_any pause;
  for (int pass = 1;; ++pass) {
    if (!map.evaluated.load() || options.stop.stop_requested()) return;
    const double w = read_clock(options, map);
    classify_tasks(map, n, w, out);
    if (options.after_pass) options.after_pass(pass);
    std::unique_lock<std::mutex> lock(pause_mutex);
    pause.wait_for(lock, options.stop, period, [] { return false; });
  }
}

void reclassify_loop(ScheduleMap& map, int period_seconds, const EvaluationOptions& options) {
  reclassify_loop(map, std::chrono::milliseconds(std::chrono::seconds(period_seconds)), options);
}

}  // namespace plenwick

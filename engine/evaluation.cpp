#include "engine/evaluation.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__GLIBC__)  // known once a C library header is in
#include <malloc.h>
#endif

#include "engine/fast_closure.h"
#include "model/minute_clock.h"

namespace plenwick {
namespace {

using Clock = std::chrono::steady_clock;

double read_clock(const EvaluationOptions& options, const ScheduleMap& map) {
  return options.clock ? options.clock(map) : minute_clock(map);
}

std::ostream& output(const EvaluationOptions& options) { return options.out ? *options.out : std::cout; }

int thread_count(const EvaluationOptions& options) {
  if (options.threads > 0) return options.threads;
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 2u));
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

// The time per task, in seconds with their fractions, such that (tasks
// left) x (seconds per task) estimates the time left: the first task takes
// the building of the matrix and row 0 of both closures; after it, rows
// cost what their weight says (a row reads the rows before it or after it,
// see LongestRows::row_weight), and the time the rows so far took per unit
// of weight prices the weight still to come.
class TaskTimer {
 public:
  explicit TaskTimer(Clock::time_point start) : start_(start) {}

  // Weights of the rows 0 .. n - 1; none given weighs every row the same.
  void weigh(int32_t n, const std::function<double(int32_t)>& weight) {
    total_.assign(static_cast<size_t>(n) + 1, 0.0);
    for (int32_t i = 0; i < n; ++i) total_[i + 1] = total_[i] + (weight ? weight(i) : 1.0);
  }

  double finished(int32_t done) {
    const Clock::time_point now = Clock::now();
    if (done == 1) {
      rows_start_ = now;
      return seconds(now - start_);
    }
    const int32_t n = static_cast<int32_t>(total_.size()) - 1;
    const double elapsed = seconds(now - rows_start_);
    if (done >= n || done < 1 || n < 1) return elapsed / std::max(done - 1, 1);
    const double weight_done = total_[done] - total_[1];
    const double weight_left = total_[n] - total_[done];
    if (!(weight_done > 0)) return elapsed / (done - 1);
    return elapsed * weight_left / weight_done / (n - done);
  }

 private:
  static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
  Clock::time_point start_;
  Clock::time_point rows_start_;
  std::vector<double> total_;  // prefix sums of the rows' weights
};

void trace(std::ostream& out, const std::string& line) { write_lines(out, {line}); }

}  // namespace

RowScan scan_row(const EvaluationMatrix& matrix, int32_t i, int32_t n) {
  double smallest = no_chain;
  int32_t largest = 0;
  auto take = [&](int32_t v) {
    if (is_length(v) && v < smallest) smallest = v;
    if (v > largest) largest = v;
  };
  int32_t j = 0;
  if (i >= 0 && i < matrix.size()) {
    const int32_t* row = matrix.row_view(i);
    for (const int32_t inside = std::min(n, matrix.size()); j < inside; ++j) take(row[j]);
  }
  if (j < n) take(integer_view(matrix.cell(i, j)));  // every later cell is the fill
  return {smallest == no_chain ? static_cast<double>(n) : smallest, static_cast<double>(largest)};
}

namespace {

// The matrix build_matrix gives with max_fill, from the link cells.
std::shared_ptr<EvaluationMatrix> longest_matrix(const LinkCells& cells, const std::stop_token& stop) {
  auto matrix = std::make_shared<EvaluationMatrix>(cells.rows(), max_fill);
  for (int32_t r = 0; r < cells.rows(); ++r) {
    if (r % 256 == 0 && stop.stop_requested()) return nullptr;
    int32_t* row = matrix->row_view(r);
    for (const LinkCells::Cell* c = cells.begin(r); c != cells.end(r); ++c) row[c->column] = c->minutes;
  }
  return matrix;
}

// Pages the allocator keeps between live blocks go back to the system.
void return_free_pages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// The counters a run starts from.
void reset_progress(ScheduleMap& map) {
  map.max_latest.store(0.0);
  map.min_earliest.store(no_chain);
  map.task_seconds.store(not_timed);
}

// The link cells bound to the map's task lines and the longest matrix built
// from them; null when `stop` was requested.
std::shared_ptr<EvaluationMatrix> bound_matrix(const ScheduleMap& map, LinkCells& cells, const std::stop_token& stop) {
  if (!cells.bind(map, map.task_lines, stop)) return nullptr;
  // The binding's tables are gone; their pages go back before the matrix
  // takes its room.
  return_free_pages();
  return longest_matrix(cells, stop);
}

// Finishes tasks in order as their bounds become known: stores the bounds,
// writes the trace, counts the task and classifies it.
class TaskPublisher {
 public:
  TaskPublisher(ScheduleMap& map, const EvaluationMatrix& matrix, const LinkCells& cells, int32_t n, double w,
                const EvaluationOptions& options, TaskTimer& timer)
      : map_(map),
        matrix_(matrix),
        options_(options),
        out_(output(options)),
        timer_(timer),
        n_(n),
        d_(std::min(n, cells.rows())),
        w_(w),
        first_scan_(scan_row(matrix, 0, n)),
        earliest_(shortest_first_row(cells, d_)) {}

  // The rows whose bounds the closures compute; tasks from here on read the
  // fill everywhere.
  int32_t closed_rows() const { return d_; }

  void operator()(int32_t i) {
    TaskResult result;
    result.scan = i == 0 ? first_scan_ : scan_row(matrix_, i, n_);
    result.earliest = i < d_ ? earliest_[i] : min_fill;
    result.latest = matrix_.cell(0, i);
    store_results(map_, i, result);
    trace(out_, "min of task " + std::to_string(i) + " " + format_number(result.latest));
    trace(out_, "max of task " + std::to_string(i) + " " + format_number(result.earliest));
    map_.tasks_done.store(i + 1);
    map_.task_seconds.store(timer_.finished(i + 1));
    trace(out_, "Thoi gian la " + format_number(map_.task_seconds.load()));
    if (result.latest > map_.max_latest.load()) map_.max_latest.store(result.latest);
    if (result.earliest < map_.min_earliest.load()) map_.min_earliest.store(result.earliest);
    const Classification classification = classify_task(map_, i, w_, out_);
    if (options_.classified) options_.classified(i, classification);
    published_ = i + 1;
  }

  // Publishes the tasks not published yet; false when `stop` was requested.
  bool publish_rest() {
    for (int32_t i = published_; i < n_; ++i) {
      if (options_.stop.stop_requested()) return false;
      (*this)(i);
    }
    return true;
  }

 private:
  ScheduleMap& map_;
  const EvaluationMatrix& matrix_;
  const EvaluationOptions& options_;
  std::ostream& out_;
  TaskTimer& timer_;
  const int32_t n_;
  const int32_t d_;
  const double w_;
  const RowScan first_scan_;
  const std::vector<double> earliest_;
  int32_t published_ = 0;
};

// Closes the rows of the longest closure, publishing each task as its row
// is final; false when `stop` was requested.
bool close_longest_rows(EvaluationMatrix& matrix, const LinkCells& cells, int32_t n, const EvaluationOptions& options,
                        TaskTimer& timer, TaskPublisher& publish) {
  timer.weigh(n, nullptr);
  if (n <= 0) return true;
  const int32_t d = publish.closed_rows();
  LongestRows rows(matrix, cells, d);
  timer.weigh(n, [&rows, d](int32_t i) { return i < d ? rows.row_weight(i) : 0.0; });
  LongestRows::Options closing;
  closing.threads = thread_count(options);
  closing.stop = options.stop;
  return rows.close_rows(closing, [&publish](int32_t i) { publish(i); });
}

}  // namespace

// The run reaches the results of the per-task passes (both
// closures rebuilt for every task, the row scans reading the matrix the
// previous pass left) by the shortcuts of fast_closure.h: the closures are
// the same for every task, row 0 of each is all the passes read of them
// besides the row scans, and row i of the longest closure is final as soon
// as the sweep has passed it. So task i is finished, counted and classified
// as soon as row 0 of both closures and row i of the longest one are.
//
// The run reads its own matrix; the map's `matrix` only hands it to the
// caller of a single run.
void evaluation_run(ScheduleMap& map, const EvaluationOptions& options) {
  TaskTimer timer(Clock::now());
  const int32_t n = map.tasks.count.load();
  reset_progress(map);
  // A stopped run leaves no matrix behind: it is by far the largest thing
  // a schedule holds.
  auto stopped = [&map] { map.matrix.reset(); };

  map.matrix.reset();
  {
    LinkCells cells;
    std::shared_ptr<EvaluationMatrix> matrix = bound_matrix(map, cells, options.stop);
    if (!matrix) return stopped();
    map.matrix = matrix;
    const double w = read_clock(options, map);
    map.evaluated.store(true);

    TaskPublisher publish(map, *matrix, cells, n, w, options, timer);
    if (!close_longest_rows(*matrix, cells, n, options, timer, publish) || !publish.publish_rest())
      return stopped();
  }
  if (options.enter_loop) {
    // The loop reads only the bounds: the matrix goes back to the system for
    // as long as the loop runs. (A single run keeps it for its caller.)
    map.matrix.reset();
    return_free_pages();
    reclassify_loop(map, options.period, options);
  }
  if (options.stop.stop_requested()) stopped();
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

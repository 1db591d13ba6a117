// Evaluation benchmarks on the four generated shapes (chain, dense, cycles,
// dupname): the engine's run on one thread (and on two, for wall time), a
// check of its results against the four sweeps of matrix.h, the plain per-task
// evaluation at small sizes (with the speed-up as a ratio), Boost Graph's
// Floyd-Warshall on the same graphs, and the whole plenwick-eval process.
// Times are CPU seconds (the machine may be shared); ratios to the peer are
// ratios of CPU time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <atomic>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/floyd_warshall_shortest.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <streambuf>
#include <thread>
#include <vector>

#include "bench/bench_main.h"
#include "bench/schedule_generator.h"
#include "engine/evaluation.h"
#include "engine/matrix.h"
#include "engine/reference_sweeps.h"
#include "model/schedule_file.h"
#include "tests/engine/reference_evaluation.h"

// Heap bytes in use and their peak, counted by the replaced operator new.
namespace heap {
std::atomic<size_t> in_use{0};
std::atomic<size_t> peak{0};

void add(void* p) {
  const size_t now = in_use += malloc_usable_size(p);
  for (size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
}
void remove(void* p) { in_use -= malloc_usable_size(p); }
}  // namespace heap

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  heap::add(p);
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (!p) return;
  heap::remove(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace plenwick::bench {
namespace {

namespace fs = std::filesystem;

// Heap bytes above the level at construction that were in use at one time.
class HeapPeak {
 public:
  HeapPeak() : base_(heap::in_use.load()) { heap::peak.store(base_); }
  double bytes() const { return static_cast<double>(heap::peak.load() - base_); }

 private:
  size_t base_;
};
constexpr double mebibyte = 1024.0 * 1024.0;

// Swallows the trace.
class NullBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int overflow(int c) override { return c; }
};

fs::path folder() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("plenwick-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return path;
}

std::string schedule_file(Shape shape, int32_t n) {
  const fs::path path = folder() / (std::string(shape_name(shape)) + "-" + std::to_string(n) + ".schl");
  if (!fs::exists(path)) write_file(generate(shape, n), path.string());
  return path.string();
}

EvaluationOptions quiet_run(std::ostream& out, int threads = 1) {
  EvaluationOptions options;
  options.out = &out;
  options.enter_loop = false;
  options.threads = threads;
  options.clock = [](const ScheduleMap&) { return 100000.0; };
  return options;
}

EvaluationOptions quick_stop_run(std::ostream& out, std::stop_token stop) {
  EvaluationOptions options = quiet_run(out, 1);
  options.enter_loop = true;
  options.period = std::chrono::milliseconds(10);
  options.stop = std::move(stop);
  return options;
}

double cpu_seconds_of_process() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// CPU seconds of the engine and of the peer by shape and size, for ratios.
using Key = std::pair<Shape, int32_t>;
std::map<Key, double>& engine_cpu() {
  static std::map<Key, double> seconds;
  return seconds;
}
std::map<Key, double>& peer_cpu() {
  static std::map<Key, double> seconds;
  return seconds;
}

std::string label(const char* what, Shape shape, int32_t n) {
  return std::string(what) + "/" + shape_name(shape) + "/" + std::to_string(n);
}

void engine_run(benchmark::State& state, Shape shape, int32_t n, int threads) {
  NullBuffer sink;
  std::ostream out(&sink);
  std::unique_ptr<ScheduleMap> map = load_schedule(schedule_file(shape, n));
  map->matrix.reset();
  const HeapPeak peak;
  double cpu = 0;
  for (auto _ : state) {
    const double start = cpu_seconds_of_process();
    evaluation_run(*map, quiet_run(out, threads));
    cpu += cpu_seconds_of_process() - start;
  }
  cpu /= static_cast<double>(state.iterations());
  if (threads == 1) engine_cpu()[{shape, n}] = cpu;
  // The matrix lives outside the counted heap (it is mapped directly) and
  // stays in the map through the whole run.
  const double matrix = static_cast<double>(map->matrix->bytes());
  state.counters["tasks"] = n;
  state.counters["links"] = map->relations.count.load();
  state.counters["heap_peak_MiB"] = peak.bytes() / mebibyte;
  state.counters["matrix_MiB"] = matrix / mebibyte;
  state.counters["run_peak_per_n2"] = (peak.bytes() + matrix) / (double(n) * n);
}

// How soon a run stops when asked to: the engine of an activation that a
// later one retires, or of a closing program. The stop comes at several
// points of the run (while binding the links, building the matrix, closing
// rows); the counter is the longest wait, and the matrix must be gone.
void engine_stop(benchmark::State& state, Shape shape, int32_t n) {
  NullBuffer sink;
  std::ostream out(&sink);
  std::unique_ptr<ScheduleMap> map = load_schedule(schedule_file(shape, n));
  double longest = 0;
  for (auto _ : state) {
    for (int after_ms : {0, 5, 50, 300, 1000}) {
      std::stop_source stop;
      EvaluationOptions options = quick_stop_run(out, stop.get_token());
      std::thread engine([&] { evaluation_run(*map, options); });
      std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
      const auto asked = std::chrono::steady_clock::now();
      stop.request_stop();
      engine.join();
      longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
      if (map->matrix) state.SkipWithError("a stopped run kept its matrix");
    }
  }
  state.counters["tasks"] = n;
  state.counters["longest_stop_ms"] = longest * 1e3;
}

// Task results of the run against those of the matrix operations
// (build_matrix, the marking and relaxing sweeps, both closures), once.
void check_against_sweeps(benchmark::State& state, Shape shape, int32_t n) {
  NullBuffer sink;
  std::ostream out(&sink);
  std::unique_ptr<ScheduleMap> map = load_schedule(schedule_file(shape, n));
  for (auto _ : state) {
    build_matrix(*map, max_fill);
    std::vector<RowScan> scans(static_cast<size_t>(n));
    scans[0] = scan_row(*map->matrix, 0, n);
    shortest_closure(*map);
    std::vector<double> earliest(static_cast<size_t>(n)), latest(static_cast<size_t>(n));
    for (int32_t t = 0; t < n; ++t) earliest[t] = matrix_cell(*map, 0, t);
    longest_closure(*map);
    for (int32_t t = 0; t < n; ++t) latest[t] = matrix_cell(*map, 0, t);
    for (int32_t t = 1; t < n; ++t) scans[t] = scan_row(*map->matrix, t, n);
    evaluation_run(*map, quiet_run(out, 2));
    auto guard = map->lock();
    int32_t t = 0;
    for (const BasicElement* task = map->tasks.first; task; task = task->next, ++t) {
      if (task->earliest_start.load() != earliest[t] || task->latest_start.load() != latest[t] ||
          task->min_link.load() != scans[t].min_link || task->max_link.load() != scans[t].max_link) {
        state.SkipWithError(("results differ at task " + std::to_string(t)).c_str());
        return;
      }
    }
  }
  state.counters["tasks"] = n;
}

// Seconds of the engine's run on the map, best of a few.
double engine_seconds(ScheduleMap& map) {
  NullBuffer sink;
  std::ostream out(&sink);
  double best = 1e9;
  for (int r = 0; r < 5; ++r) {
    const double start = cpu_seconds_of_process();
    evaluation_run(map, quiet_run(out));
    best = std::min(best, cpu_seconds_of_process() - start);
  }
  return best;
}

void plain_per_task(benchmark::State& state, Shape shape, int32_t n) {
  std::unique_ptr<ScheduleMap> map = load_schedule(schedule_file(shape, n));
  const double fast = engine_seconds(*map);
  double plain = 0;
  for (auto _ : state) {
    const double start = cpu_seconds_of_process();
    benchmark::DoNotOptimize(reference::evaluate(*map, 100000.0));
    plain += cpu_seconds_of_process() - start;
  }
  plain /= static_cast<double>(state.iterations());
  state.counters["tasks"] = n;
  state.counters["engine_ms"] = fast * 1e3;
  state.counters["speedup"] = plain / fast;
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, int>>;

void peer_floyd_warshall(benchmark::State& state, Shape shape, int32_t n) {
  const Schedule s = generate(shape, n);
  Graph g(n);
  for (const Link& l : s.links) boost::add_edge(l.from, l.to, l.minutes, g);
  double cpu = 0;
  const HeapPeak peak;
  std::vector<std::vector<int>> distance(n, std::vector<int>(n));
  for (auto _ : state) {
    const double start = cpu_seconds_of_process();
    floyd_warshall_all_pairs_shortest_paths(g, distance);
    cpu = cpu_seconds_of_process() - start;
    benchmark::DoNotOptimize(distance.data());
  }
  peer_cpu()[{shape, n}] = cpu;
  state.counters["tasks"] = n;
  state.counters["heap_peak_MiB"] = peak.bytes() / mebibyte;
  const auto engine = engine_cpu().find({shape, n});
  if (engine != engine_cpu().end()) state.counters["engine_cpu_vs_peer"] = engine->second / cpu;
}

// Runs plenwick-eval on the file; false when it fails. Adds the CPU time it
// took to `cpu` and keeps the largest resident size in `peak_kib`.
bool run_plenwick_eval(const std::string& file, double& cpu, long& peak_kib) {
  std::vector<std::string> args = {PLENWICK_EVAL, "--at", "2024-06-01 12:00", file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (!spawned || wait4(pid, &status, 0, &usage) != pid) return false;
  cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  peak_kib = std::max(peak_kib, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void whole_plenwick_eval(benchmark::State& state, Shape shape, int32_t n) {
  const std::string file = schedule_file(shape, n);
  double cpu = 0;
  long peak_kib = 0;
  for (auto _ : state)
    if (!run_plenwick_eval(file, cpu, peak_kib)) state.SkipWithError("plenwick-eval failed");
  cpu /= static_cast<double>(state.iterations());
  state.counters["tasks"] = n;
  state.counters["process_cpu_ms"] = cpu * 1e3;
  state.counters["peak_rss_MiB"] = peak_kib / 1024.0;
  const auto peer = peer_cpu().find({shape, n});
  if (peer != peer_cpu().end()) {
    state.counters["peer_cpu_ms"] = peer->second * 1e3;
    state.counters["cpu_vs_peer"] = cpu / peer->second;
  }
}

// The sizes the whole process and the peer are timed at: dupname is held to
// 3000 tasks, where every row reads every other row.
std::vector<int32_t> process_sizes(Shape shape) {
  if (shape == Shape::dupname) return {2000, 3000};
  return {2000, 5000};
}

void register_all() {
  for (Shape shape : all_shapes)
    for (int32_t n : {500, 2000, 3000, 5000})
      if (n != 3000 || shape == Shape::dupname)
      benchmark::RegisterBenchmark(label("engine", shape, n).c_str(), engine_run, shape, n, 1)
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->Iterations(n >= 2000 ? 1 : 3);
  for (Shape shape : all_shapes)  // the second core, where rows do not read each other
    benchmark::RegisterBenchmark(label("engine_two_threads", shape, 5000).c_str(), engine_run, shape, 5000, 2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  for (Shape shape : all_shapes)
    benchmark::RegisterBenchmark(label("engine_stop", shape, 5000).c_str(), engine_stop, shape, 5000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  for (Shape shape : all_shapes)
    benchmark::RegisterBenchmark(label("check_against_sweeps", shape, 2000).c_str(), check_against_sweeps, shape, 2000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  for (Shape shape : all_shapes)
    for (int32_t n : {50, 100})
      benchmark::RegisterBenchmark(label("plain_per_task", shape, n).c_str(), plain_per_task, shape, n)
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime();
  for (Shape shape : all_shapes)
    for (int32_t n : process_sizes(shape))
      benchmark::RegisterBenchmark(label("peer_floyd_warshall", shape, n).c_str(), peer_floyd_warshall, shape, n)
          ->Unit(benchmark::kMillisecond)
          ->MeasureProcessCPUTime()
          ->Iterations(1);
  for (Shape shape : all_shapes)
    for (int32_t n : process_sizes(shape))
      benchmark::RegisterBenchmark(label("plenwick_eval_process", shape, n).c_str(), whole_plenwick_eval, shape, n)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3);
}

}  // namespace
}  // namespace plenwick::bench

int main(int argc, char** argv) {
  return plenwick::bench::run_benchmarks(argc, argv, plenwick::bench::register_all, plenwick::bench::folder());
}

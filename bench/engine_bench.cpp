// Evaluation benchmarks: the engine's full run on generated schedules, the
// plain per-task evaluation at small sizes (with the speed-up as a ratio),
// Boost Graph's Floyd-Warshall on the same graphs, and the whole
// plenwick-eval process on the chain schedules.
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

#include "bench/schedule_generator.h"
#include "engine/evaluation.h"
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
constexpr double kMiB = 1024.0 * 1024.0;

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

EvaluationOptions quiet_run(std::ostream& out) {
  EvaluationOptions options;
  options.out = &out;
  options.enter_loop = false;
  options.clock = [](const ScheduleMap&) { return 100000.0; };
  return options;
}

struct Seconds {
  double wall = 0;
  double cpu = 0;
};

// Times of the peer, for the ratios in the process benchmark.
std::map<std::pair<Shape, int32_t>, Seconds>& peer_seconds() {
  static std::map<std::pair<Shape, int32_t>, Seconds> times;
  return times;
}

double cpu_seconds_of_process() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void engine_run(benchmark::State& state, Shape shape, int32_t n) {
  NullBuffer sink;
  std::ostream out(&sink);
  std::unique_ptr<ScheduleMap> map = load_schedule(schedule_file(shape, n));
  map->matrix.reset();
  const HeapPeak peak;
  for (auto _ : state) evaluation_run(*map, quiet_run(out));
  state.counters["tasks"] = n;
  state.counters["heap_peak_MiB"] = peak.bytes() / kMiB;
  state.counters["heap_peak_per_n2"] = peak.bytes() / (double(n) * n);
  state.counters["matrix_per_n2"] = map->matrix->bytes() / (double(n) * n);
}

// Seconds of the engine's run on the map, best of a few.
double engine_seconds(ScheduleMap& map) {
  NullBuffer sink;
  std::ostream out(&sink);
  double best = 1e9;
  for (int r = 0; r < 5; ++r) {
    const auto start = std::chrono::steady_clock::now();
    evaluation_run(map, quiet_run(out));
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void plain_per_task(benchmark::State& state, Shape shape, int32_t n) {
  std::unique_ptr<ScheduleMap> map = load_schedule(schedule_file(shape, n));
  const double fast = engine_seconds(*map);
  double plain = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reference::evaluate(*map, 100000.0));
    plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  Seconds seconds;
  const HeapPeak peak;
  std::vector<std::vector<int>> distance(n, std::vector<int>(n));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds_of_process();
    floyd_warshall_all_pairs_shortest_paths(g, distance);
    seconds.cpu = cpu_seconds_of_process() - cpu_start;
    seconds.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(distance.data());
  }
  peer_seconds()[{shape, n}] = seconds;
  state.counters["tasks"] = n;
  state.counters["heap_peak_MiB"] = peak.bytes() / kMiB;
}

// Runs plenwick-eval on the file; false when it fails. Adds the CPU time it
// took to `cpu`.
bool run_plenwick_eval(const std::string& file, double& cpu) {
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
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void whole_plenwick_eval(benchmark::State& state, Shape shape, int32_t n) {
  const std::string file = schedule_file(shape, n);
  Seconds seconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!run_plenwick_eval(file, seconds.cpu)) state.SkipWithError("plenwick-eval failed");
    seconds.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  seconds.wall /= static_cast<double>(state.iterations());
  seconds.cpu /= static_cast<double>(state.iterations());
  state.counters["tasks"] = n;
  state.counters["process_cpu_ms"] = seconds.cpu * 1e3;
  const auto peer = peer_seconds().find({shape, n});
  if (peer != peer_seconds().end()) {
    state.counters["peer_cpu_ms"] = peer->second.cpu * 1e3;
    state.counters["wall_vs_peer"] = seconds.wall / peer->second.wall;
    state.counters["cpu_vs_peer"] = seconds.cpu / peer->second.cpu;
  }
}

void register_all() {
  const Shape shapes[] = {Shape::chain_links, Shape::dense_dag, Shape::random_cycles};
  for (Shape shape : shapes)
    for (int32_t n : {100, 500, 1000, 2000})
      benchmark::RegisterBenchmark((std::string("engine/") + shape_name(shape) + "/" + std::to_string(n)).c_str(),
                                   engine_run, shape, n)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  for (Shape shape : shapes)
    for (int32_t n : {50, 100})
      benchmark::RegisterBenchmark((std::string("plain_per_task/") + shape_name(shape) + "/" + std::to_string(n)).c_str(),
                                   plain_per_task, shape, n)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  for (Shape shape : shapes)
    for (int32_t n : {100, 500, 1000, 1500, 2000}) {
      if (shape != Shape::chain_links && n == 1500) continue;
      benchmark::RegisterBenchmark((std::string("peer_floyd_warshall/") + shape_name(shape) + "/" + std::to_string(n)).c_str(),
                                   peer_floyd_warshall, shape, n)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
    }
  for (int32_t n : {1000, 1500, 2000})
    benchmark::RegisterBenchmark(("plenwick_eval_process/chain_links/" + std::to_string(n)).c_str(),
                                 whole_plenwick_eval, Shape::chain_links, n)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
}

}  // namespace
}  // namespace plenwick::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  plenwick::bench::register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(plenwick::bench::folder(), ignored);
  return 0;
}

// The schedule file reader, and the whole evaluation beside Boost Graph's
// Floyd-Warshall on the dense schedules:
// - load/dense_dag/N: load_schedule on a dense file, its bytes per second;
//   load_from_memory/dense_dag/N: the same bytes already in memory, as
//   plenwick-eval reads them (load_schedule_text);
// - whole_run/dense_dag/2000: what plenwick-eval does, loading and
//   evaluating, in this process (CPU time, one thread);
// - plenwick_eval_process/dense_dag/N: the plenwick-eval program itself
//   (CPU time of the child, and its peak resident size);
// - boost_floyd_warshall/dense_dag/2000: Boost's all-pairs shortest paths on
//   the same graph: the tasks as vertices, the links the file gave as edges.
//   It reports the two runs' CPU time as fractions of its own, each side
//   at its best run (the machine may be shared).
// The first use of fresh memory can cost far more than the reading on a
// virtual machine; the load figures are taken after one load outside the
// timing, whose time is reported as first_load_ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/floyd_warshall_shortest.hpp>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <streambuf>
#include <unordered_map>
#include <vector>

#include "bench/bench_main.h"
#include "bench/schedule_generator.h"
#include "engine/evaluation.h"
#include "model/schedule_file.h"

namespace plenwick::bench {
namespace {

namespace fs = std::filesystem;

// Swallows the trace.
class NullBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int overflow(int c) override { return c; }
};

fs::path folder() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("plenwick-loader-bench-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return path;
}

std::string dense_file(int32_t n) {
  const fs::path path = folder() / ("dense_dag-" + std::to_string(n) + ".schl");
  if (!fs::exists(path)) write_file(generate(Shape::dense_dag, n), path.string());
  return path.string();
}

double cpu_seconds_of_process() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of the best run of the whole evaluation, in this process and
// as the program, for the peer's ratios. The machine may be shared: each
// side is taken at its best of a few runs.
double whole_run_cpu = 0;
double process_cpu = 0;

std::string bytes_of(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Times `load` on a dense schedule of n tasks after one load outside the
// timing; each map is let go of outside the timing too.
template <typename Load>
void time_loads(benchmark::State& state, int32_t n, int64_t bytes, Load load) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<ScheduleMap> map = load();
  const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int32_t links = map->relations.count.load();
  map.reset();
  for (auto _ : state) {
    map = load();
    benchmark::DoNotOptimize(map.get());
    state.PauseTiming();
    map.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
  state.counters["tasks"] = n;
  state.counters["links"] = links;
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["first_load_ms"] = first * 1e3;
}

void load(benchmark::State& state, int32_t n) {
  const std::string file = dense_file(n);
  time_loads(state, n, static_cast<int64_t>(fs::file_size(file)), [&file] { return load_schedule(file); });
}

void load_from_memory(benchmark::State& state, int32_t n) {
  const std::string bytes = bytes_of(dense_file(n));
  time_loads(state, n, static_cast<int64_t>(bytes.size()), [&bytes] { return load_schedule_text(bytes); });
}

EvaluationOptions quiet_run(std::ostream& out) {
  EvaluationOptions options;
  options.out = &out;
  options.enter_loop = false;
  options.threads = 1;
  options.clock = [](const ScheduleMap&) { return 100000.0; };
  return options;
}

void whole_run(benchmark::State& state, int32_t n) {
  const std::string file = dense_file(n);
  NullBuffer sink;
  std::ostream out(&sink);
  double best = 1e9;
  for (auto _ : state) {
    const double start = cpu_seconds_of_process();
    std::unique_ptr<ScheduleMap> map = load_schedule(file);
    evaluation_run(*map, quiet_run(out));
    benchmark::DoNotOptimize(map->max_latest.load());
    best = std::min(best, cpu_seconds_of_process() - start);
  }
  whole_run_cpu = best;
  state.counters["tasks"] = n;
  state.counters["best_cpu_ms"] = best * 1e3;
}

// The peak resident size of a process, in KiB, from its status; -1 when
// it cannot be read.
long peak_kib_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

struct ProcessRun {
  bool ok = false;
  double cpu_seconds = 0;
  long peak_kib = -1;  // -1: not known
};

// Runs plenwick-eval on the file. Its peak resident size is read when it
// stops at its exit under ptrace: the rusage of a spawned child also counts
// the pages it shared with this process until its exec.
ProcessRun run_plenwick_eval(const std::string& file) {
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
  ProcessRun run;
  if (!spawned) return run;
  const bool traced = ::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACEEXIT) == 0;
  int status = 0;
  rusage usage{};
  for (;;) {
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    if (!WIFSTOPPED(status)) break;
    int signal = 0;
    if (traced && status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      run.peak_kib = peak_kib_of(pid);
    } else if (status >> 16 == 0) {
      signal = WSTOPSIG(status);  // a signal for the child, passed on
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

void plenwick_eval_process(benchmark::State& state, int32_t n) {
  const std::string file = dense_file(n);
  double best = 1e9;
  long peak_kib = -1;
  for (auto _ : state) {
    const ProcessRun run = run_plenwick_eval(file);
    if (!run.ok) state.SkipWithError("plenwick-eval failed");
    best = std::min(best, run.cpu_seconds);
    peak_kib = std::max(peak_kib, run.peak_kib);
  }
  if (n == 2000) process_cpu = best;
  state.counters["tasks"] = n;
  state.counters["best_process_cpu_ms"] = best * 1e3;
  if (peak_kib >= 0) {
    state.counters["peak_rss_kB"] = static_cast<double>(peak_kib);  // KiB, as the kernel and time(1) count
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
  }
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, int>>;

// The schedule as a graph: one vertex per task, one edge per link between
// two tasks of the schedule, weighted with its minutes.
Graph graph_of(const ScheduleMap& map) {
  std::unordered_map<const BasicElement*, int> vertex;
  for (const BasicElement* t = map.tasks.first; t; t = t->next) vertex.emplace(t, static_cast<int>(vertex.size()));
  Graph g(vertex.size());
  for (const BasicRelation* l = map.relations.first; l; l = l->next)
    if (l->from && l->to) boost::add_edge(vertex.at(l->from), vertex.at(l->to), l->minutes, g);
  return g;
}

void boost_floyd_warshall(benchmark::State& state, int32_t n) {
  const Graph g = graph_of(*load_schedule(dense_file(n)));
  const auto vertices = boost::num_vertices(g);
  std::vector<std::vector<int>> distance(vertices, std::vector<int>(vertices));
  double cpu = 1e9;
  for (auto _ : state) {
    const double start = cpu_seconds_of_process();
    boost::floyd_warshall_all_pairs_shortest_paths(g, distance);
    cpu = std::min(cpu, cpu_seconds_of_process() - start);
    benchmark::DoNotOptimize(distance.data());
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["edges"] = static_cast<double>(boost::num_edges(g));
  state.counters["best_peer_cpu_ms"] = cpu * 1e3;
  if (whole_run_cpu > 0) {
    state.counters["whole_run_cpu_ms"] = whole_run_cpu * 1e3;
    state.counters["whole_run_vs_peer"] = whole_run_cpu / cpu;
  }
  if (process_cpu > 0) {
    state.counters["process_cpu_ms"] = process_cpu * 1e3;
    state.counters["process_vs_peer"] = process_cpu / cpu;
  }
}

void register_all() {
  for (int32_t n : {2000, 5000}) {
    benchmark::RegisterBenchmark(("load/dense_dag/" + std::to_string(n)).c_str(), load, n)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Iterations(n >= 5000 ? 3 : 5);
    benchmark::RegisterBenchmark(("load_from_memory/dense_dag/" + std::to_string(n)).c_str(), load_from_memory, n)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Iterations(n >= 5000 ? 3 : 5);
  }
  // The two runs first: the peer's figures set them beside its own.
  benchmark::RegisterBenchmark("whole_run/dense_dag/2000", whole_run, 2000)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("plenwick_eval_process/dense_dag/2000", plenwick_eval_process, 2000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("boost_floyd_warshall/dense_dag/2000", boost_floyd_warshall, 2000)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->Iterations(2);
  // The largest dense run, for its peak memory.
  benchmark::RegisterBenchmark("plenwick_eval_process/dense_dag/5000", plenwick_eval_process, 5000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
}

}  // namespace
}  // namespace plenwick::bench

int main(int argc, char** argv) {
  return plenwick::bench::run_benchmarks(argc, argv, plenwick::bench::register_all, plenwick::bench::folder());
}

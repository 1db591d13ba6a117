// The schedule file reader, and the whole evaluation beside Boost Graph's
// Floyd-Warshall on the dense schedules:
// - load/dense_dag/N: load_schedule on a dense file, its bytes per second;
// - whole_run/dense_dag/2000: what plenwick-eval does, loading and
//   evaluating, in this process (CPU time, one thread);
// - plenwick_eval_process/dense_dag/2000: the plenwick-eval program itself
//   (CPU time of the child, its peak resident size);
// - boost_floyd_warshall/dense_dag/2000: Boost's all-pairs shortest paths on
//   the same graph: the tasks as vertices, the links the file gave as edges.
// The last one reports each run's CPU time as a fraction of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/floyd_warshall_shortest.hpp>
#include <ctime>
#include <filesystem>
#include <limits>
#include <ostream>
#include <streambuf>
#include <unordered_map>
#include <vector>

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

// CPU seconds per run of the whole evaluation, in this process and as the
// program, for the peer's ratios.
double whole_run_cpu = 0;
double process_cpu = 0;

void load(benchmark::State& state, int32_t n) {
  const std::string file = dense_file(n);
  const auto bytes = static_cast<int64_t>(fs::file_size(file));
  int32_t links = 0;
  for (auto _ : state) {
    std::unique_ptr<ScheduleMap> map = load_schedule(file);
    links = map->relations.count.load();
    benchmark::DoNotOptimize(map.get());
    state.PauseTiming();  // the map's release is not the reader's
    map.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes * static_cast<int64_t>(state.iterations()));
  state.counters["tasks"] = n;
  state.counters["links"] = links;
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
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
  double cpu = 0;
  for (auto _ : state) {
    const double start = cpu_seconds_of_process();
    std::unique_ptr<ScheduleMap> map = load_schedule(file);
    evaluation_run(*map, quiet_run(out));
    benchmark::DoNotOptimize(map->max_latest.load());
    cpu += cpu_seconds_of_process() - start;
  }
  whole_run_cpu = cpu / static_cast<double>(state.iterations());
  state.counters["tasks"] = n;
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
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  peak_kib = std::max(peak_kib, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void plenwick_eval_process(benchmark::State& state, int32_t n) {
  const std::string file = dense_file(n);
  double cpu = 0;
  long peak_kib = 0;
  for (auto _ : state)
    if (!run_plenwick_eval(file, cpu, peak_kib)) state.SkipWithError("plenwick-eval failed");
  process_cpu = cpu / static_cast<double>(state.iterations());
  state.counters["tasks"] = n;
  state.counters["process_cpu_ms"] = process_cpu * 1e3;
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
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
  double cpu = 0;
  for (auto _ : state) {
    const double start = cpu_seconds_of_process();
    boost::floyd_warshall_all_pairs_shortest_paths(g, distance);
    cpu += cpu_seconds_of_process() - start;
    benchmark::DoNotOptimize(distance.data());
  }
  cpu /= static_cast<double>(state.iterations());
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["edges"] = static_cast<double>(boost::num_edges(g));
  state.counters["peer_cpu_ms"] = cpu * 1e3;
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
  for (int32_t n : {2000, 5000})
    benchmark::RegisterBenchmark(("load/dense_dag/" + std::to_string(n)).c_str(), load, n)
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->Iterations(n >= 5000 ? 3 : 5);
  // The two runs first: the peer's figures set them beside its own.
  benchmark::RegisterBenchmark("whole_run/dense_dag/2000", whole_run, 2000)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("plenwick_eval_process/dense_dag/2000", plenwick_eval_process, 2000)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("boost_floyd_warshall/dense_dag/2000", boost_floyd_warshall, 2000)
      ->Unit(benchmark::kMillisecond)
      ->MeasureProcessCPUTime()
      ->Iterations(1);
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

// The schedule reader on names built to collide, beside plain names of the
// same count and length:
// - load_names/plain: 50,000 tasks named "task-0000012345" and links
//   between random pairs of them;
// - load_names/crafted: the same count of tasks and links, each name of the
//   same length chosen so that a fixed, unkeyed multiplicative hash (eight
//   bytes a word, as a name index might use) puts all of them into one
//   corner of a table of 2^17 slots. An index whose hash an author of a file
//   can predict turns that into one long cluster, and every lookup walks it.
// Each reports its best run, in time and in CPU time of the loading thread
// (the machine may be shared), and, for the crafted names, `vs_plain`: its
// best CPU time as a multiple of the plain names' best. The target is at
// most 2.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_main.h"
#include "model/schedule_file.h"

namespace plenwick::bench {
namespace {

constexpr int32_t task_count = 50000;
constexpr int32_t links_per_task = 4;
constexpr size_t name_length = 15;

// The predictable hash the crafted names aim at.
uint64_t fixed_hash(std::string_view name) {
  constexpr uint64_t multiplier = 0x9E3779B97F4A7C15ull;
  uint64_t h = name.size() * multiplier;
  const char* p = name.data();
  size_t left = name.size();
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * multiplier;
    h ^= h >> 29;
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < left; ++i) tail |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  h = (h ^ tail) * multiplier;
  return h ^ (h >> 32);
}

std::string numbered(const char* prefix, uint64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%0*llx", prefix, static_cast<int>(name_length - std::strlen(prefix)),
                static_cast<unsigned long long>(n));
  return text;
}

std::vector<std::string> plain_names() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < task_count; ++i) names.push_back(numbered("task-", static_cast<uint64_t>(i)));
  return names;
}

// Names whose hash falls into the first 1/128 of a table of 2^17 slots.
std::vector<std::string> crafted_names() {
  constexpr uint64_t slots = uint64_t{1} << 17;
  std::vector<std::string> names;
  for (uint64_t n = 0; names.size() < static_cast<size_t>(task_count); ++n) {
    std::string name = numbered("c-", n);
    if ((fixed_hash(name) & (slots - 1)) < slots / 128) names.push_back(std::move(name));
  }
  return names;
}

std::string schedule_text(const std::vector<std::string>& names) {
  std::string text = "2024\nmap configuration\nBasic Element:\n";
  for (const std::string& name : names) text += name + "(0,0)\n";
  text += "Basic Relation:";
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> pick(0, names.size() - 1);
  for (int32_t i = 0; i < task_count * links_per_task; ++i)
    text += "\n(" + names[pick(random)] + "," + names[pick(random)] + ")={60}";
  return text;
}

double plain_best_cpu = 0;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void load_names(benchmark::State& state, bool crafted) {
  const std::string text = schedule_text(crafted ? crafted_names() : plain_names());
  double best = 1e30;
  double best_cpu = 1e30;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    std::unique_ptr<ScheduleMap> map = load_schedule_text(text);
    best_cpu = std::min(best_cpu, thread_cpu_seconds() - cpu_start);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(map.get());
    state.PauseTiming();
    map.reset();
    state.ResumeTiming();
  }
  state.counters["tasks"] = task_count;
  state.counters["links"] = task_count * links_per_task;
  state.counters["best_ms"] = best * 1e3;
  state.counters["best_cpu_ms"] = best_cpu * 1e3;
  if (!crafted) plain_best_cpu = best_cpu;
  if (crafted && plain_best_cpu > 0) state.counters["vs_plain"] = best_cpu / plain_best_cpu;
}

void register_all() {
  benchmark::RegisterBenchmark("load_names/plain", [](benchmark::State& s) { load_names(s, false); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("load_names/crafted", [](benchmark::State& s) { load_names(s, true); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
}

}  // namespace
}  // namespace plenwick::bench

int main(int argc, char** argv) {
  return plenwick::bench::run_benchmarks(argc, argv, plenwick::bench::register_all,
                                         std::filesystem::temp_directory_path() / "plenwick-crafted-names-bench-none");
}

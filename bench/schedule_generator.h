// Generated schedules for the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plenwick::bench {

enum class Shape {
  chain_links,    // t0 -> t1 -> ... plus three random forward links per task
  dense_dag,      // every later task linked with probability 1/8
  random_cycles,  // four links per task to any task
};

const char* shape_name(Shape shape);

struct Link {
  int32_t from, to, minutes;
};

struct Schedule {
  int32_t tasks = 0;
  std::vector<Link> links;
};

Schedule generate(Shape shape, int32_t tasks, uint32_t seed = 1);

// Writes the schedule file (tasks named t0, t1, ...) and returns its path.
std::string write_file(const Schedule& schedule, const std::string& path);

}  // namespace plenwick::bench

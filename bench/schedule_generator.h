// Generated schedules for the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plenwick::bench {

enum class Shape {
  chain_links,    // t0 -> t1 -> ... plus three random forward links per task
  dense_dag,      // every later task linked with probability 0.3
  random_cycles,  // four links per task to any task, some self links, some names used twice
  dupname,        // every task named x, one link per task
};

inline constexpr Shape all_shapes[] = {Shape::chain_links, Shape::dense_dag, Shape::random_cycles, Shape::dupname};

const char* shape_name(Shape shape);
// The shape of a name given by shape_name; false when there is none.
bool shape_of(const std::string& name, Shape& shape);

struct Link {
  int32_t from, to, minutes;
};

struct Schedule {
  std::vector<std::string> names;  // one per task
  std::vector<Link> links;         // by task position; written with the tasks' names
  int32_t tasks() const { return static_cast<int32_t>(names.size()); }
};

Schedule generate(Shape shape, int32_t tasks, uint32_t seed = 1);

// Writes the schedule file and returns its path.
std::string write_file(const Schedule& schedule, const std::string& path);

}  // namespace plenwick::bench

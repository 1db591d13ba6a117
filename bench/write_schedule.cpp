// write-schedule SHAPE TASKS FILE [SEED]: writes one of the benchmarks'
// generated schedules, for timing whole processes (farm-bench) and scripts.
#include <cstdio>
#include <string>

#include "bench/schedule_generator.h"

int main(int argc, char** argv) {
  using namespace plenwick::bench;
  Shape shape{};
  if (argc < 4 || argc > 5 || !shape_of(argv[1], shape)) {
    std::fprintf(stderr, "usage: write-schedule chain_links|dense_dag|random_cycles|dupname TASKS FILE [SEED]\n");
    return 2;
  }
  const int tasks = std::stoi(argv[2]);
  const unsigned seed = argc == 5 ? static_cast<unsigned>(std::stoul(argv[4])) : 1u;
  write_file(generate(shape, tasks, seed), argv[3]);
  return 0;
}

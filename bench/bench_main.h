// The main() of a benchmark program: registers its benchmarks, runs the
// ones the command line asks for, and removes its scratch folder.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <system_error>

namespace plenwick::bench {

inline int run_benchmarks(int argc, char** argv, void (*register_all)(), const std::filesystem::path& scratch) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}

}  // namespace plenwick::bench

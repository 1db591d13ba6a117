#include "bench/schedule_generator.h"

#include <fstream>
#include <random>

namespace plenwick::bench {

const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::chain_links: return "chain_links";
    case Shape::dense_dag: return "dense_dag";
    case Shape::random_cycles: return "random_cycles";
  }
  return "?";
}

Schedule generate(Shape shape, int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  Schedule s;
  s.tasks = n;
  for (int32_t i = 0; i < n; ++i) {
    switch (shape) {
      case Shape::chain_links:
        if (i + 1 < n) {
          s.links.push_back({i, i + 1, pick(1, 100)});
          for (int l = 0; l < 3; ++l) s.links.push_back({i, pick(i + 1, n - 1), pick(1, 1000)});
        }
        break;
      case Shape::dense_dag:
        for (int32_t j = i + 1; j < n; ++j)
          if (pick(0, 7) == 0) s.links.push_back({i, j, pick(1, 1000)});
        break;
      case Shape::random_cycles:
        for (int l = 0; l < 4 && n > 1; ++l) s.links.push_back({i, pick(0, n - 1), pick(1, 1000)});
        break;
    }
  }
  return s;
}

std::string write_file(const Schedule& s, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "2024\nmap configuration\nBasic Element:\n";
  for (int32_t i = 0; i < s.tasks; ++i) out << 't' << i << "(0,0)\n";
  out << "Basic Relation:\n";
  for (size_t l = 0; l < s.links.size(); ++l) {
    const Link& k = s.links[l];
    out << "(t" << k.from << ",t" << k.to << ")={" << k.minutes << '}';
    if (l + 1 < s.links.size()) out << '\n';
  }
  return path;
}

}  // namespace plenwick::bench

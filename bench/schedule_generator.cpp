/*
 * Builds random schedules of a chosen shape in memory and writes them out as schedule text. Names
 * are drawn first and links second from one generator, so a change to the draws in either loop
 * shifts the later ones. Links hold task positions until writing turns them into names.
 */
#include "bench/schedule_generator.h"

#include <fstream>
#include <random>

namespace plenwick::bench {

const char* shape_name(Shape shape) {
  switch (shape) {
    case Shape::chain_links: return "chain_links";
    case Shape::dense_dag: return "dense_dag";
    case Shape::random_cycles: return "random_cycles";
    case Shape::dupname: return "dupname";
  }
  return "?";
}

// Inverts shape_name by trying each entry of all_shapes, so a shape missing there can't be found;
// shape is untouched on false.
bool shape_of(const std::string& name, Shape& shape) {
  for (Shape s : all_shapes)
    if (name == shape_name(s)) {
      shape = s;
      return true;
    }
  return false;
}

Schedule generate(Shape shape, int32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  // Draws from lo to hi, both included; lo must not exceed hi.
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  Schedule s;
  for (int32_t i = 0; i < n; ++i) {
    if (shape == Shape::dupname) {
      s.names.push_back("x");
    } else if (shape == Shape::random_cycles && i > 0 && pick(0, 49) == 0) {
      s.names.push_back(s.names[pick(0, i - 1)]);  // a name used twice
    } else {
      std::string name = "t";
      name += std::to_string(i);
      s.names.push_back(std::move(name));
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    switch (shape) {
      case Shape::chain_links:
        // The last task has no later one, and pick(i + 1, n - 1) would have an empty range.
        if (i + 1 < n) {
          s.links.push_back({i, i + 1, pick(1, 100)});
          for (int l = 0; l < 3; ++l) s.links.push_back({i, pick(i + 1, n - 1), pick(1, 1000)});
        }
        break;
      case Shape::dense_dag:
        for (int32_t j = i + 1; j < n; ++j)
          if (pick(0, 9) < 3) s.links.push_back({i, j, pick(1, 1000)});
        break;
      case Shape::random_cycles:
        // With one task these could only be self links, which the next line draws with a chance of
        // 1 in 20.
        for (int l = 0; l < 4 && n > 1; ++l) s.links.push_back({i, pick(0, n - 1), pick(1, 1000)});
        if (pick(0, 19) == 0) s.links.push_back({i, i, pick(1, 1000)});
        break;
      case Shape::dupname:
        s.links.push_back({i, pick(0, n - 1), pick(1, 1000)});
        break;
    }
  }
  return s;
}

std::string write_file(const Schedule& s, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "2024\nmap configuration\nBasic Element:\n";
  for (const std::string& name : s.names) out << name << "(0,0)\n";
  out << "Basic Relation:\n";
  for (size_t l = 0; l < s.links.size(); ++l) {
    const Link& k = s.links[l];
    // Names replace positions here, so with dupname each link reads (x,x).
    out << '(' << s.names[k.from] << ',' << s.names[k.to] << ")={" << k.minutes << '}';
    if (l + 1 < s.links.size()) out << '\n';
  }
  return path;
}

}  // namespace plenwick::bench

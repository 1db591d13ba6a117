// A plain schedule reader to check the real one against: it reads the bytes
// through std::istringstream, the year with `>>`, each line with
// std::getline into its own string, and makes a second pass from the top
// for the links, finding each link's tasks by walking the task lines. It
// builds no schedule, only what a reading gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plenwick::testing {

struct Reading {
  struct Task {
    std::string name;
    double value;
    int32_t aux;
    bool operator==(const Task&) const = default;
  };
  struct Link {
    std::string from, to;
    bool from_bound, to_bound;
    int32_t minutes;
    bool operator==(const Link&) const = default;
  };

  int32_t year = 0;
  std::vector<Task> tasks;
  std::vector<std::string> task_lines;
  std::vector<Link> links;
  std::string message;  // what the reader writes to standard output
  std::string problem;  // what the user is told; empty when the bytes read

  bool operator==(const Reading&) const = default;
  // One line per item, for a failure's report.
  std::string describe() const;
};

Reading reference_reading(const std::string& bytes);

}  // namespace plenwick::testing

// Schedule files for the engine tests, written to a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/schedule.h"

namespace plenwick::testing {

struct LinkLine {
  std::string from;
  std::string to;
  std::string minutes;  // the field as written, e.g. "90", "-5", "99999999999"
};

LinkLine link(std::string from, std::string to, int64_t minutes);

// Writes a schedule file and returns its path.
std::string write_schedule_file(const std::string& file_name, const std::vector<std::string>& tasks,
                                const std::vector<LinkLine>& links, int year = 2024);

// Writes and loads a schedule.
std::unique_ptr<ScheduleMap> load(const std::string& file_name, const std::vector<std::string>& tasks,
                                  const std::vector<LinkLine>& links, int year = 2024);

// A folder of this test process that is removed at exit.
std::filesystem::path temp_folder();

}  // namespace plenwick::testing

/*
 * Writes small schedule files into a folder owned by the test process and loads them back through
 * load_schedule, so tests exercise the real file parser. The folder appears on first use and goes
 * with the static object at exit.
 */
#include "tests/engine/schedule_files.h"

#include <unistd.h>

#include <fstream>

#include "model/schedule_file.h"

namespace plenwick::testing {
namespace {

struct Folder {
  Folder() {
    // The process id keeps test programs that run at the same time out of each other's files.
    path = std::filesystem::temp_directory_path() / ("plenwick-engine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing a filesystem error, which would end
    // the program if it left a destructor.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

std::filesystem::path temp_folder() {
  static Folder folder;
  return folder.path;
}

LinkLine link(std::string from, std::string to, int64_t minutes) {
  return {std::move(from), std::move(to), std::to_string(minutes)};
}

std::string write_schedule_file(const std::string& file_name, const std::vector<std::string>& tasks,
                                const std::vector<LinkLine>& links, int year) {
  const std::string path = (temp_folder() / file_name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << year << "\nmap configuration\nBasic Element:\n";
  for (const std::string& t : tasks) out << t << "(0,0)\n";
  out << "Basic Relation:\n";
  for (size_t i = 0; i < links.size(); ++i) {
    out << '(' << links[i].from << ',' << links[i].to << ")={" << links[i].minutes << '}';
    // The last link gets no newline, so the file ends at its closing brace.
    if (i + 1 < links.size()) out << '\n';
  }
  return path;
}

std::unique_ptr<ScheduleMap> load(const std::string& file_name, const std::vector<std::string>& tasks,
                                  const std::vector<LinkLine>& links, int year) {
  // The stream is closed when the writer returns, so the whole file is on hand before loading
  // starts.
  return load_schedule(write_schedule_file(file_name, tasks, links, year));
}

}  // namespace plenwick::testing

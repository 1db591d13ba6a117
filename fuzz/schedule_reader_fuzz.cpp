// The schedule file reader on any file, with a round trip: whatever it reads
// is saved, and the saved file must read back to the same schedule: the year,
// every task's name and numbers, the task lines, every link's ends and
// minutes. The same bytes read from memory must give the same schedule as
// read from the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "model/schedule_file.h"

namespace {

namespace fs = std::filesystem;

fs::path work_folder;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "schedule round trip: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Saves `map` as `name` in the work folder and returns the file's bytes.
std::string save(plenwick::ScheduleMap& map, const char* name) {
  map.save_path = (work_folder / name).string();
  std::string error;
  if (!plenwick::write_schedule(map, &error)) fail("saving failed", error);
  return read_file(map.save_path);
}

// What a schedule holds, as text, one line per task and link.
std::string describe(const plenwick::ScheduleMap& map) {
  std::string text = "year " + std::to_string(map.tasks.beginning_year.load()) + "\n";
  for (const plenwick::BasicElement* task = map.tasks.first; task; task = task->next) {
    text += "task [" + task->name_ref() + "] aux " + std::to_string(task->aux) + " value " +
            std::to_string(task->value) + "\n";
  }
  for (const std::string& line : map.task_lines) text += "task line [" + line + "]\n";
  for (const plenwick::BasicRelation* link = map.relations.first; link; link = link->next) {
    text += "link [" + link->from_name() + "] [" + link->to_name() + "] " + std::to_string(link->minutes) + "\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Saving syncs the file: a folder in memory keeps that cheap.
  std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
  pattern += "/plenwick-fuzz-schedule-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  work_folder = pattern;
  // The reader reports malformed files on standard output; keep it quiet.
  std::cout.setstate(std::ios::badbit);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(work_folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path input = work_folder / "input.schl";
  write_file(input, data, size);
  std::string problem;
  auto first = plenwick::load_schedule(input.string(), &problem);
  if (!first) return 0;
  std::string problem_of_bytes;
  auto from_bytes = plenwick::load_schedule_text(
      std::string_view(reinterpret_cast<const char*>(data), size), &problem_of_bytes);
  if (describe(*from_bytes) != describe(*first) || problem_of_bytes != problem)
    fail("the bytes read from memory differ from the file", describe(*first) + problem + "\n----\n" +
                                                              describe(*from_bytes) + problem_of_bytes);

  const std::string saved = save(*first, "first.schl");
  auto second = plenwick::load_schedule((work_folder / "first.schl").string());
  if (!second) fail("the saved file does not load", saved);
  const std::string before = describe(*first);
  const std::string after = describe(*second);
  if (after != before) fail("the saved file reads back differently", before + "----\n" + after);
  return 0;
}

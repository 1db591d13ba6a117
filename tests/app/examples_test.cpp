// The example schedules load completely and are written back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/schedule_file.h"

namespace plenwick {
namespace {

std::string file_text(const std::filesystem::path& path) {
  // Binary mode keeps line ends untranslated, which a byte for byte comparison needs. A file that
  // cannot be opened yields an empty string, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Examples, LoadCompletelyAndWriteBackUnchanged) {
  struct Case {
    const char* name;
    int tasks;
    int links;
  } const cases[] = {{"chores.schl", 7, 7}, {"garden-shed.schl", 8, 8}, {"wash-and-dry.schl", 2, 1}};
  const std::filesystem::path folder = PLENWICK_EXAMPLES_DIR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto map = load_schedule((folder / c.name).string());
    EXPECT_EQ(map->tasks.count.load(), c.tasks);
    EXPECT_EQ(map->relations.count.load(), c.links);
    // The count alone would not reveal a link with an unresolved end, so both pointers are checked
    // and the failure prints the name.
    for (const BasicRelation* link = map->relations.first; link; link = link->next) {
      EXPECT_NE(link->from, nullptr) << link->from_name();
      EXPECT_NE(link->to, nullptr) << link->to_name();
    }
    // The process id keeps test runs going on at the same time from sharing a copy.
    const auto copy = std::filesystem::temp_directory_path() /
                      ("plenwick-example-" + std::to_string(::getpid()) + "-" + c.name);
    // write_schedule takes its target from the map, so this spares the example itself.
    map->save_path = copy.string();
    ASSERT_TRUE(write_schedule(*map));
    EXPECT_EQ(file_text(copy), file_text(folder / c.name));
    std::filesystem::remove(copy);
  }
}

}  // namespace
}  // namespace plenwick

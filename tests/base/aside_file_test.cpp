// A file put aside keeps its content under a new name beside it.
#include "base/aside_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace plenwick {
namespace {

namespace fs = std::filesystem;

TEST(AsideFile, TheFileOrTheLinkItselfMovesAsideWhole) {
  struct Case {
    const char* what;
    bool link;
    bool exists;
  };
  const Case cases[] = {{"a file", false, true}, {"a symbolic link", true, true}, {"nothing there", false, false}};
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::string path = dir.file("plenwick.conf");
    // In the link case this is the link's target. It must keep its name and content, since the
    // link is what moves.
    testing::write_file(dir.file("mine.conf"), "# the user's own\n");
    if (c.exists && c.link) fs::create_symlink(dir.file("mine.conf"), path);
    if (c.exists && !c.link) testing::write_file(path, "# the user's own\n");
    const std::string said = put_aside(path);
    // symlink_status does not follow links, so a link left at the path would be noticed even if
    // its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << c.what;
    if (!c.exists) {
      // rfind with position 0 tests for a prefix; the reason in the brackets is left open.
      EXPECT_EQ(said.rfind("; it stays where it is (", 0), 0u) << said;
      continue;
    }
    const std::string prefix = "; it is kept as " + path + ".unreadable-";
    ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
    // Only the fixed words are cut off, which leaves the full new path to open.
    const std::string aside = said.substr(std::string("; it is kept as ").size());
    EXPECT_EQ(fs::is_symlink(aside), c.link) << c.what;
    EXPECT_EQ(testing::read_file(aside), "# the user's own\n") << c.what;
    EXPECT_EQ(testing::read_file(dir.file("mine.conf")), "# the user's own\n") << c.what;
  }
}

TEST(AsideFile, NothingPutAsideBeforeIsReplaced) {
  testing::TempDir dir;
  const std::string path = dir.file("draft");
  std::vector<std::string> asides;
  // The same path is put aside three times in quick succession, so the new names must differ even
  // when no time passes between them.
  for (const char* text : {"first", "second", "third"}) {
    testing::write_file(path, text);
    const std::string said = put_aside(path);
    ASSERT_EQ(said.rfind("; it is kept as ", 0), 0u) << said;
    asides.push_back(said.substr(std::string("; it is kept as ").size()));
  }
  // The contents are read only after the last round, so a later file that took an earlier one's
  // name would show here.
  EXPECT_EQ(testing::read_file(asides[0]), "first");
  EXPECT_EQ(testing::read_file(asides[1]), "second");
  EXPECT_EQ(testing::read_file(asides[2]), "third");
}

}  // namespace
}  // namespace plenwick

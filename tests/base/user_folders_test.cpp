/*
 * Checks where the settings, data and state folders of a user lie, and how missing folders are
 * made. The lookups get their variables from a map wrapped by env_of, so the result does not hang
 * on the environment the tests run in. Folder creation works on a real temporary folder and
 * reports failure by its return value plus a message.
 */
#include "base/user_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/common/temp_dir.h"
#include "tests/common/env_lookup.h"

namespace plenwick {
namespace {

using plenwick::testing::env_of;

TEST(UserFolders, AbsoluteXdgVariableElseBelowHome) {
  // The third row has relative and empty XDG values: each is passed over as if unset, and the
  // folder below HOME is taken.
  const struct {
    std::map<std::string, std::string> env;
    std::string config, data, state;
  } cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.config", "/home/u/.local/share", "/home/u/.local/state"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}},
       "/c", "/d", "/s"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", "s"}},
       "/home/u/.config", "/home/u/.local/share", "/home/u/.local/state"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_config_folder(env_of(c.env)), c.config);
    EXPECT_EQ(user_data_folder(env_of(c.env)), c.data);
    EXPECT_EQ(user_state_folder(env_of(c.env)), c.state);
  }
}

TEST(UserFolders, MakeFoldersCreatesEveryMissingLevelOnce) {
  testing::TempDir dir;
  std::string error;
  // The temporary folder starts without "a", so all three levels have to be made.
  const std::string deep = dir.file("a/b/c");
  ASSERT_TRUE(make_folders(deep, 0700, error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(make_folders(deep, 0700, error)) << "an existing folder is fine";
  testing::write_file(dir.file("file"), "x");
  // "file" is a regular file, so nothing can be made below it. Only the start of the message is
  // compared, as a reason may follow it.
  EXPECT_FALSE(make_folders(dir.file("file/below"), 0700, error));
  EXPECT_NE(error.find("cannot create the folder " + dir.file("file/below")), std::string::npos) << error;
  // A path that exists but is no folder fails with a message of its own, unlike the existing
  // folder above.
  EXPECT_FALSE(make_folders(dir.file("file"), 0700, error));
  EXPECT_EQ(error, dir.file("file") + " is not a folder");
}

}  // namespace
}  // namespace plenwick

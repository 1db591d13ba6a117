// The help command's path and its desktop opener, without a display; and
// the help file that the build places beside the program.
#include "app/help_command.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/common/temp_dir.h"

namespace plenwick {
namespace {

using namespace std::chrono_literals;

TEST(HelpFilePath, FolderOfTheProgramPlusPlenwickChm) {
  struct Case {
    const char* executable;
    const char* help;
  };
  const Case cases[] = {
      {"/opt/tools/plenwick", "/opt/tools/Plenwick.chm"},
      {"/plenwick", "/Plenwick.chm"},
      {"/a b/ü/plenwick", "/a b/ü/Plenwick.chm"},
      {"plenwick", "Plenwick.chm"},
      {"", "Plenwick.chm"},
  };
  for (const auto& c : cases) EXPECT_EQ(help_file_path(c.executable), c.help) << c.executable;
}

TEST(HelpFilePath, RunningProgramIsFoundThroughTheSystem) {
  const std::string self = running_executable_path();
  EXPECT_EQ(std::filesystem::path(self).filename(), "help_command_tests");
  EXPECT_EQ(help_file_path(self),
            (std::filesystem::path(self).parent_path() / "Plenwick.chm").string());
}

TEST(HelpFile, BuiltBesideTheProgram) {
  const std::filesystem::path chm = std::filesystem::path(PLENWICK_PROGRAM_DIR) / "Plenwick.chm";
  ASSERT_TRUE(std::filesystem::exists(chm)) << chm;
  std::ifstream in(chm, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), "ITSF") << "a compiled HTML help file";
  EXPECT_GT(std::filesystem::file_size(chm), 4096u);
}

// The desktop's open verb: a stand-in xdg-open that takes its time records
// what it was asked to open; the command does not wait for it.
TEST(OpenWithDesktop, StartsXdgOpenWithThePathAndDoesNotWait) {
  plenwick::testing::TempDir dir;
  const std::string record = dir.file("opened");
  const std::string script = dir.file("xdg-open");
  std::ofstream(script) << "#!/bin/sh\nsleep 1\nprintf '%s|' \"$@\" > '" << record << ".part'\n"
                        << "mv '" << record << ".part' '" << record << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);

  const auto start = std::chrono::steady_clock::now();
  open_with_desktop("/opt/my tools/Plenwick.chm");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_FALSE(std::filesystem::exists(record));
  for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(plenwick::testing::read_file(record), "/opt/my tools/Plenwick.chm|");
  setenv("PATH", old_path.c_str(), 1);
}

TEST(OpenWithDesktop, MissingOpenerIsNotAFailureOfTheCommand) {
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  open_with_desktop("/tmp/Plenwick.chm");  // reports on standard error, goes on
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace plenwick

// The help command's path and its desktop opener, without a display; and
// the help file that the build places beside the program.
#include "app/help_command.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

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

// The build folder has the help beside the program; an installed program in
// <prefix>/bin finds it in <prefix>/share/plenwick.
TEST(HelpFilePath, BesideTheProgramElseInTheInstalledDataFolder) {
  plenwick::testing::TempDir dir;
  const std::string root = dir.path().string();
  std::filesystem::create_directories(root + "/bin");
  std::filesystem::create_directories(root + "/share/plenwick/help");
  std::ofstream(root + "/share/plenwick/Plenwick.chm") << "ITSF";
  std::ofstream(root + "/share/plenwick/help/index.html") << "<html>";
  EXPECT_EQ(find_help_file(root + "/bin/plenwick"), root + "/share/plenwick/Plenwick.chm");
  EXPECT_EQ(find_help_pages(root + "/bin/plenwick"), root + "/share/plenwick/help/index.html");

  std::ofstream(root + "/bin/Plenwick.chm") << "ITSF";  // a build folder: beside wins
  EXPECT_EQ(find_help_file(root + "/bin/plenwick"), root + "/bin/Plenwick.chm");
  // Nowhere: the place beside the program, as the desktop is then told.
  EXPECT_EQ(find_help_file("/opt/tools/plenwick"), "/opt/tools/Plenwick.chm");
  EXPECT_EQ(find_help_pages("/opt/tools/plenwick"), "/opt/tools/help/index.html");
}

TEST(HelpFile, PagesBuiltBesideTheProgram) {
  const std::filesystem::path pages = std::filesystem::path(PLENWICK_PROGRAM_DIR) / "help";
  for (const char* page : {"index.html", "activate.html", "support.html"}) {
    EXPECT_TRUE(std::filesystem::exists(pages / page)) << pages / page;
  }
}

// The desktop's open verb through a stand-in xdg-open that records what it
// was asked to open and answers with the given exit status.
class StandInOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }
  void answer(int status) {
    const std::string script = dir_.file("xdg-open");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << record() << "'\nexit " << status << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  std::string record() { return dir_.file("opened"); }

  plenwick::testing::TempDir dir_;
  std::string old_path_;
};

TEST_F(StandInOpener, OpenWithDesktopReportsTheOpenersAnswer) {
  answer(0);
  EXPECT_TRUE(open_with_desktop("/opt/my tools/Plenwick.chm"));
  answer(3);  // xdg-open: no program for this file
  EXPECT_FALSE(open_with_desktop("/opt/my tools/help/index.html"));
  EXPECT_EQ(plenwick::testing::read_file(record()), "/opt/my tools/Plenwick.chm|/opt/my tools/help/index.html|");
  setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(open_with_desktop("/tmp/Plenwick.chm"));  // no xdg-open at all
}

// "Help ?" does not wait for the desktop: the openers run beside the form.
TEST_F(StandInOpener, TheCommandGoesOnWhileTheDesktopOpens) {
  const std::string script = dir_.file("xdg-open");
  std::ofstream(script) << "#!/bin/sh\nsleep 1\nprintf '%s|' \"$@\" > '" << record() << ".part'\n"
                        << "mv '" << record() << ".part' '" << record() << "'\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  HelpCommandServices services;
  services.executable_path = [] { return std::string("/opt/my tools/plenwick"); };
  std::atomic<bool> form_run{false};
  services.run_support_form = [&] { form_run = true; };
  services.tell_user = [](const std::wstring&) { ADD_FAILURE() << "the help opened"; };
  std::thread opener;
  services.in_background = [&](std::function<void()> work) { opener = std::thread(std::move(work)); };

  const auto start = std::chrono::steady_clock::now();
  open_help_then_form(services);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_TRUE(form_run);
  opener.join();
  EXPECT_EQ(plenwick::testing::read_file(record()), "/opt/my tools/Plenwick.chm|");
}

// Plenwick.chm first; with no program for it the HTML pages; with nothing at
// all a message that says so. The support form follows in every case.
TEST(HelpCommand, FallsBackToThePagesThenToAMessage) {
  struct Case {
    bool chm_opens, pages_open;
    std::vector<std::string> asked;
    bool told;
  };
  const Case cases[] = {
      {true, true, {"/opt/tools/Plenwick.chm"}, false},
      {false, true, {"/opt/tools/Plenwick.chm", "/opt/tools/help/index.html"}, false},
      {false, false, {"/opt/tools/Plenwick.chm", "/opt/tools/help/index.html"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    std::wstring told;
    int forms = 0;
    HelpCommandServices services;
    services.executable_path = [] { return std::string("/opt/tools/plenwick"); };
    services.open_file = [&](const std::string& path) {
      asked.push_back(path);
      return asked.size() == 1 ? c.chm_opens : c.pages_open;
    };
    services.tell_user = [&](const std::wstring& text) { told = text; };
    services.in_background = [](std::function<void()> work) { work(); };
    services.run_support_form = [&] { ++forms; };
    open_help_then_form(services);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(!told.empty(), c.told);
    if (c.told) {
      EXPECT_NE(told.find(L"/opt/tools/help/index.html"), std::wstring::npos);
    }
    EXPECT_EQ(forms, 1);
  }
}

}  // namespace
}  // namespace plenwick

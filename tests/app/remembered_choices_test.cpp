// The choices kept between runs, the login entry and the start arguments
// that ask for them.
#include "app/remembered_choices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "app/autostart_entry.h"
#include "app/start_arguments.h"
#include "tests/common/temp_dir.h"
#include "tests/common/env_lookup.h"

namespace plenwick {
namespace {

using testing::TempDir;

using plenwick::testing::env_of;

TEST(RememberedChoices, RoundTripKeepsOddPathsAndEveryBox) {
  // The third path holds a backslash before the letter n, a real line break, "=", "#" and
  // non-ASCII letters. With one key=value per line, the first two must come back as different
  // things, and the "=" and "#" must stay part of the value.
  for (const std::wstring& path : {std::wstring(L""), std::wstring(L"/home/me/chores.schl"),
                                   std::wstring(L"/x/a\\n b=c\n#d\u00e9\u20ac.schl")}) {
    for (bool as_notifications : {false, true}) {
      RememberedChoices choices{path, {true, false, false, true}, as_notifications};
      std::string problem;
      const auto back = parse_remembered_choices(format_remembered_choices(choices), problem);
      ASSERT_TRUE(back) << problem;
      EXPECT_EQ(*back, choices);
    }
  }
  std::string problem;
  // A comment ending in \r\n, an unknown key and an empty line must not count as damage. Boxes the
  // text does not name stay false: announce_going_on alone is given, and it sets the last of the
  // four.
  const auto choices = parse_remembered_choices(
      "# comment\r\nannounce_going_on=yes\nfuture_setting=1\n\nschedule=/a.schl\n", problem);
  ASSERT_TRUE(choices) << problem;
  EXPECT_EQ(choices->schedule_path, L"/a.schl");
  EXPECT_EQ(choices->announced, (std::array<bool, 4>{false, false, false, true}));
  EXPECT_FALSE(choices->as_notifications) << "notifications are off unless chosen";
}

TEST(RememberedChoices, DamagedTextIsRefusedWithTheLine) {
  const struct {
    const char* text;
    const char* problem;
  } cases[] = {
      {"schedule=/a\nno equals sign\n", "line 2: not \"key=value\""},
      {"announce_now=maybe\n", "line 1: \"announce_now\" is neither yes nor no"},
      {"schedule=/a\nschedule=/b\n", "line 2: \"schedule\" is given twice"},
      {"announce_past=no\nannounce_past=yes\n", "line 2: \"announce_past\" is given twice"},
      {"announce_as_notifications=no\nannounce_as_notifications=no\n",
       "line 2: \"announce_as_notifications\" is given twice"},
      {"announce_as_notifications=on\n", "line 1: \"announce_as_notifications\" is neither yes nor no"},
      {"schedule=/a\\x\n", "line 1: the schedule path has a backslash that is not \\\\ or \\n"},
      {"schedule=/a\\", "line 1: the schedule path has a backslash that is not \\\\ or \\n"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(parse_remembered_choices(c.text, problem)) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

TEST(RememberedChoices, FileIsWrittenWholeForTheUserAloneAndReadBack) {
  TempDir dir;
  // The folder "plenwick" does not exist below the temporary one yet, so the first write has to
  // create it.
  const std::string path = remembered_choices_path(env_of({{"XDG_CONFIG_HOME", dir.path().string()}}));
  EXPECT_EQ(path, dir.file("plenwick/plenwick.conf"));
  std::string problem;
  // An empty result has two meanings, told apart by the problem text: it stays empty when there is
  // no file and is filled when the file cannot be used.
  EXPECT_FALSE(read_remembered_choices(path, problem));
  EXPECT_EQ(problem, "") << "a missing file is no fault";

  const RememberedChoices choices{L"/home/me/a.schl", {false, true, true, false}};
  ASSERT_TRUE(write_remembered_choices(path, choices, problem)) << problem;
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read_remembered_choices(path, problem), choices);
  // A default-constructed directory iterator is the end, so the distance is the number of entries;
  // the one expected is plenwick.conf itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "plenwick"), {}), 1)
      << "no temporary file is left";

  testing::write_file(path, "schedule=/a\ngarbage\n");
  EXPECT_FALSE(read_remembered_choices(path, problem));
  EXPECT_EQ(problem, "line 2: not \"key=value\"");
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_FALSE(read_remembered_choices(path, problem));
  EXPECT_FALSE(problem.empty());
  EXPECT_FALSE(write_remembered_choices(path, choices, problem));
}

TEST(AutostartEntry, OnWritesTheEntryOffRemovesIt) {
  TempDir dir;
  // With HOME alone given, the entry path is built from .config below it, inside the temporary
  // folder.
  const EnvLookup env = env_of({{"HOME", dir.path().string()}});
  const std::string entry = dir.file(".config/autostart/plenwick.desktop");
  EXPECT_EQ(autostart_entry_path(env), entry);
  std::string message;
  ASSERT_TRUE(set_autostart(true, message, env)) << message;
  EXPECT_EQ(testing::read_file(entry), autostart_entry_text());
  EXPECT_NE(autostart_entry_text("plenwick").find("\nExec=plenwick --no-trace --activate\n"), std::string::npos);
  // In an Exec line "%" starts a field code, so a literal one is doubled: "100%" becomes "100%%".
  // The line breaks in the searched text pin the whole line, so nothing may stand before or after
  // the command and its two options.
  EXPECT_NE(autostart_entry_text("\"/opt/my 100%\"").find("\nExec=\"/opt/my 100%%\" --no-trace --activate\n"),
            std::string::npos);
  // The test program is not on the PATH: the entry names its full path.
  EXPECT_EQ(autostart_command(), "\"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\"");
  ASSERT_TRUE(set_autostart(true, message, env)) << "twice on is still on";
  ASSERT_TRUE(set_autostart(false, message, env)) << message;
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(set_autostart(false, message, env)) << "off when already off";

  // A plain file named .config keeps the folders below it from being created. Unlike a permission
  // bit, this also stops root, so the failure does not depend on who runs the tests.
  std::filesystem::remove_all(dir.path() / ".config");
  testing::write_file(dir.file(".config"), "a file where the folder should be");
  EXPECT_FALSE(set_autostart(true, message, env));
  EXPECT_NE(message.find("cannot write " + entry), std::string::npos) << message;
}

TEST(StartArguments, ActivateNoTraceAndAutostart) {
  using Action = StartArguments::Action;
  const StartArguments both = parse_start_arguments({"--no-trace", "/a.schl", "--activate"});
  EXPECT_EQ(both.action, Action::run);
  EXPECT_TRUE(both.activate);
  EXPECT_FALSE(both.trace);
  EXPECT_EQ(both.schedule_path, L"/a.schl");

  const StartArguments alone = parse_start_arguments({"--activate"});
  EXPECT_TRUE(alone.activate);
  EXPECT_TRUE(alone.trace);
  EXPECT_EQ(alone.schedule_path, L"");

  const StartArguments on = parse_start_arguments({"--autostart", "on"});
  EXPECT_EQ(on.action, Action::autostart);
  EXPECT_TRUE(on.autostart_on);
  // The value may follow "=" as well as stand as the next argument.
  const StartArguments off = parse_start_arguments({"--autostart=off"});
  EXPECT_EQ(off.action, Action::autostart);
  EXPECT_FALSE(off.autostart_on);

  // In turn: no value, a value other than on or off, a path beside --autostart, another option
  // beside it, and a value for an option that takes none. The first list spells out its type
  // because the bare braces after it cannot be deduced on their own.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--autostart"}, {"--autostart", "yes"},
                                              {"--autostart", "on", "a.schl"}, {"--activate", "--autostart", "on"},
                                              {"--no-trace=x"}}) {
    const StartArguments a = parse_start_arguments(bad);
    EXPECT_EQ(a.action, Action::bad) << ::testing::PrintToString(bad);
    EXPECT_FALSE(a.error.empty());
  }
}

}  // namespace
}  // namespace plenwick

// The choices kept between runs and the login entry.
#include "session/remembered_choices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "session/autostart_entry.h"
#include "base/text_codec.h"
#include "tests/common/temp_dir.h"
#include "tests/common/env_lookup.h"

namespace plenwick {
namespace {

using testing::TempDir;

using plenwick::testing::env_of;

TEST(RememberedChoices, RoundTripKeepsOddPathsAndEveryBox) {
  // Paths are bytes: UTF-8 or not, with line breaks, backslashes, carriage
  // returns and control bytes, all come back as they were; the window's place
  // and the notification choice with them.
  for (const std::string& path : {std::string(""), std::string("/home/me/chores.schl"),
                                  std::string("/x/a\\n b=c\n#d\xC3\xA9\xE2\x82\xAC.schl"),
                                  std::string("/x/caf\xE9.schl"), std::string("/x/a\rb\x01\x7F\xFF\xC3.schl\r"),
                                  std::string("/x/\\xE9.schl")}) {
    // Each path is tried without a window place and with one whose x is negative, so a place left
    // of the screen's origin must survive the trip. The last path holds a backslash, x, E and 9 as
    // plain characters: unless its backslash is escaped on writing, parsing would turn the four
    // into the single byte E9.
    for (const std::optional<WindowPlace>& place :
         {std::optional<WindowPlace>(), std::optional<WindowPlace>(WindowPlace{-40, 1200, 760, 590})}) {
      for (bool as_notifications : {false, true}) {
        RememberedChoices choices{path, {true, false, false, true}, place, as_notifications};
        std::string problem;
        const std::string text = format_remembered_choices(choices);
        // The text has to be valid UTF-8 even when the path is not, so a stray byte such as E9 is
        // written as an escape and turned back into the byte by the parser.
        EXPECT_TRUE(is_valid_utf8(text)) << text;
        const auto back = parse_remembered_choices(text, problem);
        ASSERT_TRUE(back) << problem;
        EXPECT_EQ(*back, choices);
      }
    }
  }
  std::string problem;
  // The comment line, the carriage return at its end, the unknown key and the blank line are all
  // passed over without a problem. Keys that are absent keep their defaults, and announce_going_on
  // sets the last of the four boxes.
  const auto choices = parse_remembered_choices(
      "# comment\r\nannounce_going_on=yes\nfuture_setting=1\n\nschedule=/a.schl\n", problem);
  ASSERT_TRUE(choices) << problem;
  EXPECT_EQ(choices->schedule_path, "/a.schl");
  EXPECT_NE(format_remembered_choices({"/x/caf\xE9.schl", {}, {}, false}).find("schedule=/x/caf\\xe9.schl\n"), std::string::npos);
  EXPECT_EQ(choices->announced, (std::array<bool, 4>{false, false, false, true}));
  EXPECT_FALSE(choices->as_notifications) << "notifications are off unless chosen";
}

TEST(RememberedChoices, DamagedTextIsRefusedWithTheLine) {
  // The path is one slash and 4095 letters, 4096 bytes in all, and is already refused: Linux
  // counts the closing NUL in its limit, which would make 4097. The string is a named variable
  // because the table below keeps only a pointer into it.
  const std::string long_line = "schedule=/" + std::string(4095, 'n') + "\n";
  // Lines are counted from 1, and a repeated key is reported at its second line even when both
  // values agree. A window needs exactly four whole numbers without spaces, each within range, and
  // a width of 0 is refused.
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
      {"schedule=/a\\x\n", "line 1: the schedule path has a backslash that is not \\\\, \\n or \\xHH"},
      {"schedule=/a\\xe\n", "line 1: the schedule path has a backslash that is not \\\\, \\n or \\xHH"},
      {"schedule=/a\\xgg\n", "line 1: the schedule path has a backslash that is not \\\\, \\n or \\xHH"},
      {"schedule=/a\\", "line 1: the schedule path has a backslash that is not \\\\, \\n or \\xHH"},
      {long_line.c_str(),
       "line 1: the schedule path is refused: the path is longer than the 4096 bytes the system takes"},
      {"window=10,20\n", "line 1: \"window\" is not \"x,y,width,height\" in whole numbers"},
      {"window=10,y,5,5\n", "line 1: \"window\" is not \"x,y,width,height\" in whole numbers"},
      {"window=1,2,3,4,5\n", "line 1: \"window\" is not \"x,y,width,height\" in whole numbers"},
      {"window= 1,2,3,4\n", "line 1: \"window\" is not \"x,y,width,height\" in whole numbers"},
      {"window=1,2,0,4\n", "line 1: \"window\" is not \"x,y,width,height\" in whole numbers"},
      {"window=99999999999,0,3,4\n", "line 1: \"window\" is not \"x,y,width,height\" in whole numbers"},
      {"window=1,2,3,4\nwindow=3,4,5,6\n", "line 2: \"window\" is given twice"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(parse_remembered_choices(c.text, problem)) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

TEST(RememberedChoices, FileIsWrittenWholeForTheUserAloneAndReadBack) {
  TempDir dir;
  // The path is worked out from a made-up environment, so the test stays inside its temporary
  // folder and leaves the real user's settings alone.
  const std::string path = remembered_choices_path(env_of({{"XDG_CONFIG_HOME", dir.path().string()}}));
  EXPECT_EQ(path, dir.file("plenwick/plenwick.conf"));
  std::string problem;
  // Both a missing file and an unusable one give no choices; only the empty problem text tells the
  // first from the second.
  EXPECT_FALSE(read_remembered_choices(path, problem));
  EXPECT_EQ(problem, "") << "a missing file is no fault";

  const RememberedChoices choices{"/home/me/a.schl", {false, true, true, false}, WindowPlace{5, 6, 700, 500}, false};
  // The plenwick folder does not exist yet at this point, so the write has to create it as well as
  // the file.
  ASSERT_TRUE(write_remembered_choices(path, choices, problem)) << problem;
  struct stat info{};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode; what remains must be reading and writing for
  // the owner and nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(read_remembered_choices(path, problem), choices);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "plenwick"), {}), 1)
      << "no temporary file is left";

  std::filesystem::remove(path);
  // A folder in the file's place can be neither read as choices nor replaced by a file, so both
  // calls must fail, and the read must say why.
  std::filesystem::create_directory(path);
  EXPECT_FALSE(read_remembered_choices(path, problem));
  EXPECT_FALSE(problem.empty());
  EXPECT_FALSE(write_remembered_choices(path, choices, problem));
}

// A file the program cannot use is put aside whole before the next change
// writes a new one: the user's text, or the file a link points at, is never
// written over.
TEST(RememberedChoices, AFileThatCannotBeUsedIsPutAsideWhole) {
  struct Case {
    const char* what;
    std::string text;  // of the file, or of the file the link points at
    bool link;
    std::string problem;  // before "; it is kept as ..."
  };
  // The second case links to text that would parse, so it is refused for being a link and not for
  // its content. The last is one long comment of 1048576 letters plus three more bytes, just over
  // 1 MiB, so only its size can be the reason.
  const Case cases[] = {
      {"does not parse", "# my notes\nschedule=/a\ngarbage\n", false, "line 3: not \"key=value\""},
      {"a symbolic link", "schedule=/a\n", true,
       "it is a symbolic link, and this program keeps its choices in a file of its own"},
      {"a link to text that does not parse", "garbage\n", true,
       "it is a symbolic link, and this program keeps its choices in a file of its own"},
      {"larger than 1 MiB", "# " + std::string(1 << 20, 'x') + "\n", false, "it is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = remembered_choices_path(env_of({{"XDG_CONFIG_HOME", dir.path().string()}}));
    std::filesystem::create_directories(dir.path() / "plenwick");
    const std::string own = dir.file("own.conf");
    // For a link the text goes into own.conf and the settings path merely points there; otherwise
    // it is written at the settings path itself.
    testing::write_file(c.link ? own : path, c.text);
    if (c.link) std::filesystem::create_symlink(own, path);
    std::string problem;
    EXPECT_FALSE(read_remembered_choices(path, problem)) << c.what;
    const std::string kept = c.problem + "; it is kept as " + path + ".unreadable-";
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix. The end of the kept file's name is not fixed by the test, which is why the next line
    // cuts the name out of the message.
    ASSERT_EQ(problem.rfind(kept, 0), 0u) << c.what << ": " << problem;
    const std::string aside = problem.substr(problem.find(path + ".unreadable-"));
    // The link itself is moved aside, not the file it points at, so reading through the moved link
    // still gives the old text.
    EXPECT_EQ(std::filesystem::is_symlink(aside), c.link) << c.what;
    EXPECT_EQ(testing::read_file(aside), c.text) << c.what;

    const RememberedChoices choices{"/home/me/a.schl", {true, false, false, false}, {}, false};
    ASSERT_TRUE(write_remembered_choices(path, choices, problem)) << c.what << ": " << problem;
    // The new choices must land in a regular file; writing through a link left in place would have
    // changed own.conf, which is checked below.
    EXPECT_FALSE(std::filesystem::is_symlink(path)) << c.what;
    EXPECT_EQ(read_remembered_choices(path, problem), choices) << c.what;
    EXPECT_EQ(testing::read_file(aside), c.text) << c.what;
    if (c.link) {
      EXPECT_EQ(testing::read_file(own), c.text) << c.what;
    }
  }
}

TEST(AutostartEntry, OnWritesTheEntryOffRemovesIt) {
  TempDir dir;
  // Only HOME is set, so the entry's path has to fall back to .config below it.
  const EnvLookup env = env_of({{"HOME", dir.path().string()}});
  const std::string entry = dir.file(".config/autostart/plenwick.desktop");
  EXPECT_EQ(autostart_entry_path(env), entry);
  std::string message;
  ASSERT_TRUE(set_autostart(true, message, env)) << message;
  EXPECT_EQ(testing::read_file(entry), autostart_entry_text());
  EXPECT_NE(autostart_entry_text("plenwick").find("\nExec=plenwick --no-trace --activate\n"), std::string::npos);
  // A percent sign starts a field code in the Exec line of a desktop entry, so one in the
  // program's path must be doubled to be taken literally.
  EXPECT_NE(autostart_entry_text("\"/opt/my 100%\"").find("\nExec=\"/opt/my 100%%\" --no-trace --activate\n"),
            std::string::npos);
  // The test program is not on the PATH: the entry names its full path.
  EXPECT_EQ(autostart_command(), "\"" + std::filesystem::read_symlink("/proc/self/exe").string() + "\"");
  ASSERT_TRUE(set_autostart(true, message, env)) << "twice on is still on";
  ASSERT_TRUE(set_autostart(false, message, env)) << message;
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(set_autostart(false, message, env)) << "off when already off";

  // With a plain file named .config the autostart folder cannot be created, so switching on must
  // fail and the message must name the entry it could not write.
  std::filesystem::remove_all(dir.path() / ".config");
  testing::write_file(dir.file(".config"), "a file where the folder should be");
  EXPECT_FALSE(set_autostart(true, message, env));
  EXPECT_NE(message.find("cannot write " + entry), std::string::npos) << message;
}

}  // namespace
}  // namespace plenwick

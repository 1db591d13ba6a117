/*
 * Checks how an unsent support question is kept between runs. Formatting and parsing are tested on
 * plain strings first, then the file is written, read back and removed in a temporary folder that
 * stands in for the user's data folder. A reader has to tell three outcomes apart: a draft, no
 * draft with an empty problem, and a file that is no draft, which is moved aside with a problem
 * text.
 */
#include "mail/support_core/question_draft.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/common/temp_dir.h"

namespace plenwick::support {
namespace {

// The subject has one line in the file, so its line breaks and backslashes are escaped; a typed
// backslash followed by n must not come back as a line break. The question follows the blank line
// unescaped, so a question that starts with "Subject:" is not taken for the header.
TEST(QuestionDraft, RoundTripKeepsEveryCharacter) {
  for (const QuestionDraft& draft : {QuestionDraft{L"", L""}, QuestionDraft{L"a\\nb \\\\ c", L"line\n\nlast\n"},
                                     QuestionDraft{L"Gr\u00fc\u00dfe\n\u20ac", L"Subject: not a header\r\n."}}) {
    EXPECT_EQ(parse_question_draft(format_question_draft(draft)), draft);
  }
  EXPECT_EQ(format_question_draft({L"s\\", L"q"}), "Plenwick support question draft\nSubject: s\\\\\n\nq");
}

TEST(QuestionDraft, TextsThatAreNoDraftAreRefused) {
  // Refused in turn: nothing at all, no subject, no blank line before the question, an unknown
  // escape, a foreign first line, and bytes that are not UTF-8.
  for (const char* text : {"", "Plenwick support question draft\n", "Plenwick support question draft\nSubject: s\nq",
                           "Plenwick support question draft\nSubject: s\\x\n\nq", "Other program\nSubject: s\n\nq",
                           "Plenwick support question draft\nSubject: \xff\n\nq"}) {
    EXPECT_FALSE(parse_question_draft(text)) << text;
  }
}

TEST(QuestionDraft, WrittenForTheUserAloneReadBackAndRemoved) {
  testing::TempDir dir;
  const std::string path = question_draft_path([&](const char* name) -> const char* {
    return std::string(name) == "XDG_DATA_HOME" ? dir.path().c_str() : nullptr;
  });
  EXPECT_EQ(path, dir.file("plenwick/support-question.draft"));
  std::string problem;
  EXPECT_FALSE(read_question_draft(path, problem));
  // An empty problem is how a missing draft differs from an unreadable one.
  EXPECT_EQ(problem, "");
  ASSERT_TRUE(write_question_draft(path, {L"s", L"q"}, problem)) << problem;
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(read_question_draft(path, problem), (QuestionDraft{L"s", L"q"}));
  ASSERT_TRUE(remove_question_draft(path, problem));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(remove_question_draft(path, problem)) << "no draft is no fault";

  testing::write_file(path, "not a draft");
  EXPECT_FALSE(read_question_draft(path, problem));
  EXPECT_NE(problem.find("is not a draft this program wrote; it is kept as " + path + ".unreadable-"),
            std::string::npos)
      << problem;
  // Moving the bad file away frees the path for the next draft without losing what was in it.
  EXPECT_FALSE(std::filesystem::exists(path));

  // A draft past 1 MiB is refused unread, and put aside like any other.
  const std::string large = std::string("Plenwick support question draft\nSubject: s\n\n") + std::string(1 << 20, 'q');
  // The q's alone make exactly 1 MiB; the two header lines and the blank line take the file over
  // it.
  testing::write_file(path, large);
  EXPECT_FALSE(read_question_draft(path, problem));
  EXPECT_NE(problem.find("cannot be read: it is larger than 1 MiB; it is kept as " + path + ".unreadable-"),
            std::string::npos)
      << problem;
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace plenwick::support

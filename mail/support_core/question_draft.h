// The support question the user typed but did not get sent, kept as a draft
// in $XDG_DATA_HOME/plenwick/support-question.draft (readable by the user
// alone, written whole or not at all), so that closing the form after a
// failed send loses nothing. The file:
//
//   Plenwick support question draft
//   Subject: <the subject; a backslash and a line break written \\ and \n>
//   <an empty line>
//   <the question as typed, in UTF-8, to the end of the file>
#pragma once

#include <optional>
#include <string>

#include "base/user_folders.h"

namespace plenwick::support {

struct QuestionDraft {
  std::wstring subject;
  std::wstring question;

  friend bool operator==(const QuestionDraft&, const QuestionDraft&) = default;
};

// Empty when the user has no data folder.
std::string question_draft_path(const EnvLookup& env);

std::string format_question_draft(const QuestionDraft& draft);
// Nothing when the text is not a draft this program wrote.
std::optional<QuestionDraft> parse_question_draft(const std::string& text);

// The draft kept at `path`. Nothing when there is none (`problem` empty) or
// when it cannot be read: a file that is not a readable draft is renamed
// (`path` + ".unreadable-" + the time) so it is neither lost nor shown, and
// `problem` says so.
std::optional<QuestionDraft> read_question_draft(const std::string& path, std::string& problem);
bool write_question_draft(const std::string& path, const QuestionDraft& draft, std::string& problem);
// No draft (any more); a missing file is fine.
bool remove_question_draft(const std::string& path, std::string& problem);

}  // namespace plenwick::support

/*
 * Keeps one unsent question in a text file: a fixed first line, a labelled subject line, an empty
 * line, then the question up to the end of the file. Writing formats the draft and replaces the
 * file atomically. Reading accepts exactly that layout and hands a file it cannot use to
 * put_aside, with the reason in the problem text.
 */
#include "mail/support_core/question_draft.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "base/aside_file.h"
#include "base/atomic_file.h"
#include "base/escaped_line.h"
#include "base/text_codec.h"
#include "base/whole_file.h"

namespace plenwick::support {
namespace {

// Both texts are part of the file format and are compared exactly, so changing either makes drafts
// already on disk unreadable.
constexpr std::string_view first_line = "Plenwick support question draft\n";
constexpr std::string_view subject_label = "Subject: ";

}  // namespace

std::string question_draft_path(const EnvLookup& env) {
  const std::string folder = user_data_folder(env);
  return folder.empty() ? std::string() : folder + "/plenwick/support-question.draft";
}

std::string format_question_draft(const QuestionDraft& draft) {
  // Only the subject is escaped, because it has to stay on one line. The question comes last and
  // may contain line breaks freely.
  return std::string(first_line) + std::string(subject_label) + escape_line(NarrowText(draft.subject)) + "\n\n" +
         NarrowText(draft.question);
}

std::optional<QuestionDraft> parse_question_draft(const std::string& text) {
  std::string_view rest(text);
  // Validity is tested first because WidenText also accepts bytes that are not UTF-8 and would
  // turn a damaged draft into different characters.
  if (!is_valid_utf8(rest) || !rest.starts_with(first_line)) return std::nullopt;
  rest.remove_prefix(first_line.size());
  if (!rest.starts_with(subject_label)) return std::nullopt;
  rest.remove_prefix(subject_label.size());
  const size_t end = rest.find('\n');
  // The bound is checked before the second line break is looked at. An empty question is allowed:
  // the text then ends right after both breaks and the final substr gives an empty view.
  if (end == std::string_view::npos || end + 1 >= rest.size() || rest[end + 1] != '\n') return std::nullopt;
  const std::optional<std::string> subject = unescape_line(rest.substr(0, end));
  if (!subject) return std::nullopt;
  return QuestionDraft{WidenText(*subject), WidenText(rest.substr(end + 2))};
}

std::optional<QuestionDraft> read_question_draft(const std::string& path, std::string& problem) {
  problem.clear();
  std::optional<QuestionDraft> draft;
  try {
    const WholeFile file(path, settings_file_limit);
    if (!file.read()) {
      // Having no draft is the normal case, so it returns with the problem text empty.
      if (file.problem() == problem_missing) return std::nullopt;
      problem = "the kept draft " + path + " cannot be read: " + file.problem();
      if (file.problem() == problem_folder) return std::nullopt;  // nothing of ours to keep aside
      problem += put_aside(path);
      return std::nullopt;
    }
    draft = parse_question_draft(std::string(file.text()));
  } catch (const std::bad_alloc&) {
    draft.reset();
  }
  if (!draft) {
    problem = "the kept draft " + path + " is not a draft this program wrote";
    problem += put_aside(path);
  }
  return draft;
}

bool write_question_draft(const std::string& path, const QuestionDraft& draft, std::string& problem) {
  // The path must contain a slash, as those from question_draft_path do; without one the whole
  // path would be taken as the folder. New folders and the new file are meant for the user alone,
  // hence 0700 and 0600.
  if (!make_folders(path.substr(0, path.rfind('/')), 0700, problem)) return false;
  AtomicWrite how;
  how.new_file_mode = 0600;
  return write_file_atomically(path, format_question_draft(draft), problem, how) == WriteOutcome::written;
}

bool remove_question_draft(const std::string& path, std::string& problem) {
  // A draft that is already gone counts as removed, so calling this twice does no harm.
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  problem = "cannot remove the kept draft " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace plenwick::support

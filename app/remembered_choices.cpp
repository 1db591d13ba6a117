/*
 * Stores the user's choices as "key=value" lines and reads them back. Writing formats the whole
 * text first and replaces the file atomically; reading loads the whole file and parses it line by
 * line into a fresh object. The first bad line rejects everything, so a caller gets either a
 * complete result or none, with the reason in `problem`.
 */
#include "app/remembered_choices.h"

#include <new>
#include <string_view>

#include "base/atomic_file.h"
#include "base/escaped_line.h"
#include "base/text_codec.h"
#include "base/whole_file.h"

namespace plenwick {
namespace {

constexpr const char* config_file_name = "plenwick.conf";
// These names are the file's format. After a renaming, the parser would skip the old lines as
// unknown and the choices in them would fall back to their defaults.
constexpr const char* schedule_key = "schedule";
// By index_of(Category).
constexpr std::array<const char*, 4> category_keys = {"announce_now", "announce_past", "announce_may_be_going_on",
                                                      "announce_going_on"};
constexpr const char* notifications_key = "announce_as_notifications";
// The user's own file: a path can say more than others should read.
constexpr mode_t config_file_mode = 0600;

}  // namespace

// Empty when there is no configuration folder; program_main's start then neither reads nor stores
// choices.
std::string remembered_choices_path(const EnvLookup& env) {
  const std::string folder = user_config_folder(env);
  return folder.empty() ? std::string() : folder + "/plenwick/" + config_file_name;
}

std::string format_remembered_choices(const RememberedChoices& choices) {
  std::string text = "# Plenwick keeps the last chosen schedule and the announced categories here.\n";
  // A path may contain a newline, which would end the entry early; escaping keeps it on one line.
  text += std::string(schedule_key) + "=" + escape_line(NarrowText(choices.schedule_path)) + "\n";
  for (Category category : all_categories)
    text += std::string(category_keys[index_of(category)]) + "=" + (choices.announced[index_of(category)] ? "yes" : "no") +
            "\n";
  text += std::string(notifications_key) + "=" + (choices.as_notifications ? "yes" : "no") + "\n";
  return text;
}

std::optional<RememberedChoices> parse_remembered_choices(const std::string& text, std::string& problem) {
  RememberedChoices choices;
  // Slot 0 is the schedule, category i uses slot i + 1, and slot 5 is the notifications key, so
  // four categories fill 1 to 4. Another category would need a longer array and a new last slot.
  std::array<bool, 6> seen{};  // the schedule, the categories, the notifications
  size_t line_number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // Steps past the newline. For a last line without one, this goes beyond the text's size and
    // ends the loop.
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& why) {
      problem = "line " + std::to_string(line_number) + ": " + why;
      return std::nullopt;
    };
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("not \"key=value\"");
    // Splits at the first "=", so a path may contain more of them: "schedule=/a=b" gives the value
    // "/a=b".
    const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == schedule_key) {
      if (seen[0]) return fail("\"schedule\" is given twice");
      const std::optional<std::string> path = unescape_line(value);
      if (!path) return fail("the schedule path has a backslash that is not \\\\ or \\n");
      choices.schedule_path = WidenText(*path);
      seen[0] = true;
      continue;
    }
    if (key == notifications_key) {
      if (seen[5]) return fail("\"" + std::string(key) + "\" is given twice");
      if (value != "yes" && value != "no") return fail("\"" + std::string(key) + "\" is neither yes nor no");
      choices.as_notifications = value == "yes";
      seen[5] = true;
      continue;
    }
    // A key that matches no category either is passed over without an error, and a key that is
    // absent leaves its default in place.
    for (Category category : all_categories) {
      const size_t i = index_of(category);
      if (key != category_keys[i]) continue;
      if (seen[i + 1]) return fail("\"" + std::string(key) + "\" is given twice");
      if (value != "yes" && value != "no") return fail("\"" + std::string(key) + "\" is neither yes nor no");
      choices.announced[i] = value == "yes";
      seen[i + 1] = true;
    }
  }
  return choices;
}

std::optional<RememberedChoices> read_remembered_choices(const std::string& path, std::string& problem) {
  problem.clear();
  try {
    const WholeFile file(path);
    if (!file.read()) {
      // A missing file is the normal first run: the result is empty and so is `problem`, which
      // lets the caller stay silent.
      if (file.problem() != problem_missing) problem = file.problem();
      return std::nullopt;
    }
    return parse_remembered_choices(std::string(file.text()), problem);
  } catch (const std::bad_alloc&) {
    problem = "it is too large to read";
    return std::nullopt;
  }
}

bool write_remembered_choices(const std::string& path, const RememberedChoices& choices, std::string& problem) {
  const size_t slash = path.rfind('/');
  // A path without a slash, or with its only slash at the front, has no folder to create. New
  // folders are open to the owner alone.
  if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash), 0700, problem)) return false;
  AtomicWrite how;
  how.new_file_mode = config_file_mode;
  return write_file_atomically(path, format_remembered_choices(choices), problem, how) == WriteOutcome::written;
}

}  // namespace plenwick

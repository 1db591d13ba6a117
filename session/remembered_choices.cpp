/*
 * Turns the remembered choices into lines of text and back, and keeps that text in one file in the
 * user's settings folder. Writing goes from format_remembered_choices() to an atomic write;
 * reading checks what the path is, loads the whole file and hands it to
 * parse_remembered_choices(). Both directions use the same key constants, so a renamed key makes
 * its line in existing files an unknown one, which is skipped. A text is taken whole or not at
 * all: one bad line discards the other choices too, and the file is then put aside.
 */
#include "session/remembered_choices.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <charconv>
#include <new>
#include <string_view>

#include "base/aside_file.h"
#include "base/atomic_file.h"
#include "base/escaped_line.h"
#include "base/file_path.h"
#include "base/whole_file.h"

namespace plenwick {
namespace {

constexpr const char* config_file_name = "plenwick.conf";
constexpr const char* schedule_key = "schedule";
constexpr const char* window_key = "window";
// In the order of RememberedChoices::announced.
constexpr std::array<const char*, 4> category_keys = {"announce_now", "announce_past", "announce_may_be_going_on",
                                                      "announce_going_on"};
constexpr const char* notifications_key = "announce_as_notifications";
// The user's own file: a path can say more than others should read.
constexpr mode_t config_file_mode = 0600;

// A whole number within the range of screen coordinates.
std::optional<int> parse_coordinate(std::string_view text) {
  constexpr int limit = 1 << 20;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The limits themselves are refused: -1048575 to 1048575 pass. from_chars takes no leading blank
  // or '+' and reports an error for an empty text; the check of `end` refuses trailing text, as in
  // "12px".
  if (error != std::errc() || end != text.data() + text.size() || value <= -limit || value >= limit)
    return std::nullopt;
  return value;
}

// "x,y,width,height", the size above zero.
std::optional<WindowPlace> parse_window_place(std::string_view value) {
  std::array<int, 4> numbers{};
  for (size_t i = 0; i < numbers.size(); ++i) {
    // The first three numbers need a comma after them; the last takes all that is left, so in
    // "1,2,3,4,5" it is "4,5" and fails to parse.
    const size_t comma = i + 1 < numbers.size() ? value.find(',') : value.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<int> number = parse_coordinate(value.substr(0, comma));
    if (!number) return std::nullopt;
    numbers[i] = *number;
    // After the last number comma + 1 lies past the end, and remove_prefix() must not be given
    // more than the view holds.
    value.remove_prefix(std::min(comma + 1, value.size()));
  }
  if (numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
  return WindowPlace{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace

std::string remembered_choices_path(const EnvLookup& env) {
  const std::string folder = user_config_folder(env);
  return folder.empty() ? std::string() : folder + "/plenwick/" + config_file_name;
}

std::string format_remembered_choices(const RememberedChoices& choices) {
  std::string text = "# Plenwick keeps the last chosen schedule and the announced categories here.\n";
  // Escaping keeps a path with a line break on one line, which the line-by-line parser depends on.
  text += std::string(schedule_key) + "=" + escape_line(choices.schedule_path) + "\n";
  for (size_t i = 0; i < category_keys.size(); ++i)
    text += std::string(category_keys[i]) + "=" + (choices.announced[i] ? "yes" : "no") + "\n";
  text += std::string(notifications_key) + "=" + (choices.as_notifications ? "yes" : "no") + "\n";
  if (choices.window_place)
    text += std::string(window_key) + "=" + std::to_string(choices.window_place->x) + "," +
            std::to_string(choices.window_place->y) + "," + std::to_string(choices.window_place->width) + "," +
            std::to_string(choices.window_place->height) + "\n";
  return text;
}

std::optional<RememberedChoices> parse_remembered_choices(const std::string& text, std::string& problem) {
  RememberedChoices choices;
  std::array<bool, 7> seen{};  // the schedule, the categories, the window, the notifications
  size_t line_number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // A last line without a line break still counts; `start` then becomes size + 1 and ends the
    // loop.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank and comment lines were counted above, so a problem names the line number an editor
    // shows.
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& why) {
      problem = "line " + std::to_string(line_number) + ": " + why;
      return std::nullopt;
    };
    // Splits at the first '=', so a path may hold more of them: "schedule=/a=b" gives "/a=b".
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("not \"key=value\"");
    const std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == schedule_key) {
      if (seen[0]) return fail("\"schedule\" is given twice");
      const std::optional<std::string> path = unescape_line(value);
      if (!path) return fail("the schedule path has a backslash that is not \\\\, \\n or \\xHH");
      if (const std::string too_long = path_length_problem(*path); !too_long.empty())
        return fail("the schedule path is refused: " + too_long);
      choices.schedule_path = *path;
      seen[0] = true;
      continue;
    }
    if (key == notifications_key) {
      if (seen[6]) return fail("\"" + std::string(key) + "\" is given twice");
      if (value != "yes" && value != "no") return fail("\"" + std::string(key) + "\" is neither yes nor no");
      choices.as_notifications = value == "yes";
      seen[6] = true;
      continue;
    }
    if (key == window_key) {
      if (seen[5]) return fail("\"window\" is given twice");
      const std::optional<WindowPlace> place = parse_window_place(value);
      if (!place) return fail("\"window\" is not \"x,y,width,height\" in whole numbers");
      choices.window_place = place;
      seen[5] = true;
      continue;
    }
    for (size_t i = 0; i < category_keys.size(); ++i) {
      if (key != category_keys[i]) continue;
      // Slot 0 belongs to the schedule, so category i is at i + 1, from 1 to 4.
      if (seen[i + 1]) return fail("\"" + std::string(key) + "\" is given twice");
      if (value != "yes" && value != "no") return fail("\"" + std::string(key) + "\" is neither yes nor no");
      choices.announced[i] = value == "yes";
      seen[i + 1] = true;
    }
  }
  // A key that never came keeps its default: no path, no window place, every flag false.
  return choices;
}

std::optional<RememberedChoices> read_remembered_choices(const std::string& path, std::string& problem) {
  problem.clear();
  std::optional<RememberedChoices> choices;
  struct stat link {};
  // lstat() looks at the link itself; stat() would follow it and the test below would never see
  // one.
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno != ENOENT) problem = std::strerror(errno);
    return std::nullopt;
  }
  if (S_ISLNK(link.st_mode)) {
    // The next change would write through the link into another file.
    problem = "it is a symbolic link, and this program keeps its choices in a file of its own";
  } else {
    try {
      const WholeFile file(path, settings_file_limit);
      if (!file.read()) {
        problem = file.problem();
        // A file that vanished after lstat() is treated as missing: the cleared problem keeps
        // put_aside() from being called below. A folder returns at once with its problem kept, and
        // is not put aside.
        if (problem == problem_missing) problem.clear();
        if (problem == problem_missing || problem == problem_folder) return std::nullopt;
      } else {
        choices = parse_remembered_choices(std::string(file.text()), problem);
      }
    } catch (const std::bad_alloc&) {
      problem = "it is too large to read";
    }
  }
  // Whatever the user had there is kept whole before the next change
  // writes a new file.
  if (!choices && !problem.empty()) problem += put_aside(path);
  return choices;
}

bool write_remembered_choices(const std::string& path, const RememberedChoices& choices, std::string& problem) {
  const size_t slash = path.rfind('/');
  // A path without a folder part, or directly under "/", has no folder to make.
  if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash), 0700, problem)) return false;
  AtomicWrite how;
  how.new_file_mode = config_file_mode;
  return write_file_atomically(path, format_remembered_choices(choices), problem, how) == WriteOutcome::written;
}

}  // namespace plenwick

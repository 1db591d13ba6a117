// The schedule file: a small text file, customarily with the extension
// "schl". Line 1 the beginning year, then "map configuration",
// "Basic Element:", one line per task "name(value,aux)", "Basic Relation:",
// and one line per link "(first,next)={minutes}", the last without a line
// break. CR LF and LF line ends are both read.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "model/schedule.h"
#include "base/whole_file.h"

namespace plenwick {

// Text the reader writes to standard output for a missing, unreadable file or
// a second line that is not "map configuration" (no line break).
inline constexpr const char* not_correct_format_text = "Error handler : The file is not correct format ! ";
// Text for a third line that is not "Basic Element:" (with a line break).
inline constexpr const char* not_right_format_text = "Error handling : file is not right format !\n";

// Why a file does not read as a schedule, as the user is told it (besides
// the reasons of whole_file.h: missing, a folder, not a regular file, and
// the system's own text when it cannot be read).
inline constexpr const char* problem_empty = "the file is empty";
inline constexpr const char* problem_no_map_configuration =
    "it is not a schedule file: \"map configuration\" does not follow the beginning year";
inline constexpr const char* problem_no_basic_element =
    "it is not a schedule file: \"Basic Element:\" does not follow \"map configuration\"";

// Writes the map to its save_path, UTF-8 as the map holds it, through
// write_file_atomically: an existing file is never damaged, a link's target
// is replaced, the old file's mode is kept. Returns false, with a reason in
// `error` when given, if the file could not be written. Takes the map's lock.
bool write_schedule(const ScheduleMap& map, std::string* error = nullptr);

// Builds a new map from the file at `path`, read once: the beginning year
// (read as `std::istream >> int` reads it), the tasks of the task lines,
// then the links, each end bound to the first task of its name (null when
// there is none). Names that are not valid UTF-8 are read as Windows-1252,
// each name on its own. The map's task_lines are the names of the task
// lines, and its load_path is `path`.
//
// A file that does not read as a schedule (missing, unreadable, a folder,
// not a regular file, a wrong second or third line) gives a map without
// tasks or links; the messages above are written to standard output, once,
// and `problem`, when given, says why. It is left empty when the file reads.
// Throws std::bad_alloc when the schedule does not fit in memory.
//
// A request on `stop` ends the reading within a few thousand lines; the
// result is then null and nothing is written.
std::unique_ptr<ScheduleMap> load_schedule(const std::string& path, std::string* problem = nullptr,
                                           const std::stop_token& stop = {});

// The same from bytes already read (a pipe's, standard input's), for a
// caller that tells its user itself: nothing is written to standard output.
// The map's load_path is left empty.
std::unique_ptr<ScheduleMap> load_schedule_text(std::string_view text, std::string* problem = nullptr,
                                                const std::stop_token& stop = {});

// Where the reader's two messages go: standard output, as the trace does
// (the default), or standard error for a program that writes no trace.
void send_reader_messages_to(std::ostream& out);

// The field rules, exposed for tests. Both read a number field right to
// left; characters other than digits are skipped, and a leading '-' negates
// the result. The minutes of a link: a running sum outside the int32 range
// becomes -2147483648. The value and aux of a task: summed in 32-bit
// arithmetic that wraps.
int32_t parse_number_field(std::string_view field);
int32_t parse_wrapping_field(std::string_view field);

}  // namespace plenwick

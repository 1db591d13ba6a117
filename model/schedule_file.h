// The schedule file: a small text file, customarily with the extension
// "schl". Line 1 the beginning year, then "map configuration",
// "Basic Element:", one line per task "name(value,aux)", "Basic Relation:",
// and one line per link "(first,next)={minutes}", the last without a line
// break. CR LF and LF line ends are both read.
#pragma once

#include <memory>
#include <string>

#include "model/schedule.h"

namespace plenwick {

// Text the reader writes to standard output for a missing, unreadable file or
// a second line that is not "map configuration" (no line break).
inline constexpr const char* kNotCorrectFormat = "Error handler : The file is not correct format ! ";
// Text for a third line that is not "Basic Element:" (with a line break).
inline constexpr const char* kNotRightFormat = "Error handling : file is not right format !\n";

// Result of reading a schedule file's header and task lines.
enum class ReadResult { ok, not_correct_format, not_right_format };

// Why a file does not read as a schedule, as the user is told it.
inline constexpr const char* kProblemMissing = "the file does not exist";
inline constexpr const char* kProblemFolder = "it is a folder, not a file";
inline constexpr const char* kProblemNotRegular = "it is not a regular file (a pipe, socket or device)";
inline constexpr const char* kProblemEmpty = "the file is empty";
inline constexpr const char* kProblemNoMapConfiguration =
    "it is not a schedule file: \"map configuration\" does not follow the beginning year";
inline constexpr const char* kProblemNoBasicElement =
    "it is not a schedule file: \"Basic Element:\" does not follow \"map configuration\"";

// Writes the map to its save_path, UTF-8 as the map holds it, through
// write_file_atomically: an existing file is never damaged, a link's target
// is replaced, the old file's mode is kept. Returns false, with a reason in
// `error` when given, if the file could not be written. Takes the map's lock.
bool write_schedule(ScheduleMap& map, std::string* error = nullptr);

// Reads the beginning year and the task lines of a file into `list`: sets its
// count to 0 and appends what it reads. Writes the messages above to standard
// output for the malformed cases.
ReadResult read_elements(ElementList& list, const std::string& path);

// Builds a new map from a file: tasks by read_elements, then the links, each
// bound to the first task of its name (null when there is none). Names that
// are not valid UTF-8 are read as Windows-1252, each name on its own.
std::unique_ptr<ScheduleMap> load_schedule(const std::string& path);

// What keeps the file at `path` from reading as a schedule (missing,
// unreadable, a folder, empty, a wrong second or third line); empty when its
// header reads. The schedule_text_ form checks bytes already read.
std::string schedule_file_problem(const std::string& path);
std::string schedule_text_problem(const std::string& text);

// The field rules, exposed for tests. Both read a number field right to
// left; characters other than digits are skipped, and a leading '-' negates
// the result. The minutes of a link: a running sum outside the int32 range
// becomes -2147483648. The value and aux of a task: summed in 32-bit
// arithmetic that wraps.
int32_t parse_number_field(const std::string& field);
int32_t parse_wrapping_field(const std::string& field);

}  // namespace plenwick

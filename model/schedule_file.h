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

// Writes the map to its save_path. The file is written to a temporary file
// in the same folder and renamed over the target only once it is complete,
// so an existing file is never damaged. Returns false, with a reason in
// `error` when given, if the file could not be written. Takes the map's lock.
bool write_schedule(ScheduleMap& map, std::string* error = nullptr);

// Reads the beginning year and the task lines of a file into `list`: sets its
// count to 0 and appends what it reads. Writes the messages above to standard
// output for the malformed cases.
ReadResult read_elements(ElementList& list, const std::string& path);

// Builds a new map from a file: tasks by read_elements, then the links, each
// bound to the first task of its name (null when there is none).
std::unique_ptr<ScheduleMap> load_schedule(const std::string& path);

// The field rules, exposed for tests: a number field read right to left in
// 32-bit arithmetic (a running sum outside the int32 range becomes
// -2147483648); characters other than digits are skipped, and a leading '-'
// negates the result.
int32_t parse_number_field(const std::string& field);

}  // namespace plenwick

// The timeline picture of an evaluated schedule, as an SVG document: one row
// per task in file order, a bar from its earliest to its latest start on a
// calendar axis, coloured by its state and marked with the state's letter,
// links as thin arrows and a line at the evaluation time (at the axis's
// edge, with an arrow, when it lies far outside the schedule).
#pragma once

#include <string>

#include "cli/schedule_snapshot.h"

namespace plenwick::eval {

// The fill colour of a task's bar for a classification rule, and the letter
// drawn with it ("N" must begin now, "B" must begin before its latest start,
// "G" going on, "M" may be going on, "L" not yet due, "P" lies in the past,
// "?" its state cannot be told, "-" not classified).
const char* state_colour(Rule rule);
const char* state_letter(Rule rule);

// `evaluated_at` is the local time the clock read, for the caption.
std::string timeline_svg(const ScheduleSnapshot& schedule, const std::string& evaluated_at);

}  // namespace plenwick::eval

// The timeline picture of an evaluated schedule, as an SVG document: one row
// per task in file order, a bar from its earliest to its latest start on a
// calendar axis, coloured by its state, links as thin arrows and a line at
// the evaluation time.
#pragma once

#include <string>

#include "cli/schedule_snapshot.h"

namespace plenwick::eval {

// The fill colour of a task's bar for a classification rule.
const char* state_colour(Rule rule);

// `evaluated_at` is the local time the clock read, for the caption.
std::string timeline_svg(const ScheduleSnapshot& schedule, const std::string& evaluated_at);

}  // namespace plenwick::eval

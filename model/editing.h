// The editing operations the schedule editor uses. All names are compared
// byte for byte with equal length; lookups take the first match in list
// order. The list operations expect the caller to hold the map's lock; the
// map operations take it themselves.
#pragma once

#include <cstdint>
#include <string>

#include "model/schedule.h"

namespace plenwick {

// The first task of this name, or null.
BasicElement* find_task(const ElementList& tasks, const std::string& name);

// Appends a task of this name unless the list already holds one. Links are
// not looked at: use the map form when the map has links.
void add_task(ElementList& tasks, const std::string& name);

// The same, and a link kept with a missing end of this name (a file's link
// to a task it did not hold) is bound to the new task, as the loader would
// have bound it.
void add_task(ScheduleMap& map, const std::string& name);

// Unlinks every task of this name; the records stay valid (see RecordList).
void remove_task(ElementList& tasks, const std::string& name);

// Unlinks every link whose first or next task has this name.
void remove_links_of(ScheduleMap& map, const std::string& name);

// The first link from a task named `first` to a task named `next`, or null.
BasicRelation* find_link(const ScheduleMap& map, const std::string& first, const std::string& next);

// Sets the minutes of the link between the two names, creating the link and
// whichever of the two tasks is missing (the next task first when both are).
// A task it creates binds the kept links that name it, as add_task does, so
// a kept link between the two names gets the minutes in place.
void set_link(ScheduleMap& map, const std::string& first, const std::string& next, int32_t minutes);

}  // namespace plenwick

// Dialog 131, "Listing all tasks": the task list viewer.
#pragma once

#include "resources/resource.h"

namespace plenwick::resources {

namespace dialog131 {
inline constexpr int id = 131;
inline constexpr int id_going_on = 1013;     // "Going on", the default button
inline constexpr int id_hide = id_cancel;    // "Hide"
inline constexpr int id_list = 1007;         // sorted list box of task names
inline constexpr int id_finished = 1012;     // "Finished"
inline constexpr int id_today = 1008;        // "Today"
inline constexpr int id_may_going_on = 1009; // "May going on"
}  // namespace dialog131

const DialogTemplate& dialog_131();

}  // namespace plenwick::resources

// Dialog resource 130: the "Option" page of the main window's tab control.
#pragma once

#include "resources/resource.h"

namespace plenwick::resources {

namespace dialog130 {
inline constexpr int id = 130;
inline constexpr int present_tasks = 1030;      // "Present tasks"
inline constexpr int past_tasks = 1046;         // "Past tasks"
inline constexpr int going_on_tasks = 1049;     // "Going on tasks"
inline constexpr int may_going_on_tasks = 1048; // "May going on tasks"
inline constexpr int as_notifications = 1051;   // "Announce as desktop notifications"
}  // namespace dialog130

const DialogTemplate& dialog_130();

}  // namespace plenwick::resources

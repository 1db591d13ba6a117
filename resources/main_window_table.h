// Dialog resource 129: the main window "Plenwick    version 1.0".
#pragma once

#include "resources/resource.h"

namespace plenwick::resources {

namespace dialog129 {
inline constexpr int id = 129;
inline constexpr int tab_control = 1001;    // pages "Configuration" and "Option"
inline constexpr int progress_bar = 1043;   // progress display, hidden at start
inline constexpr int time_left = 1044;      // static text beside the bar, hidden at start
inline constexpr int help_button = 1045;    // "Help ?"
inline constexpr int create_button = 1023;  // "Create ..."
inline constexpr int activate_button = 1010;  // "Activate", the default button
inline constexpr int view_button = 1011;    // "View ..."
inline constexpr int hide_button = id_cancel;  // "Hide"
}  // namespace dialog129

const DialogTemplate& dialog_129();

}  // namespace plenwick::resources

// Dialog resource 142: the "Announcement" window.
#pragma once

#include "resources/resource.h"

namespace plenwick::resources {

namespace dialog142 {
inline constexpr int id = 142;
inline constexpr int text_box = 1050;  // several lines, scrolls sideways
inline constexpr int ok_button = id_ok;
inline constexpr int cancel_button = id_cancel;
}  // namespace dialog142

const DialogTemplate& dialog_142();

}  // namespace plenwick::resources

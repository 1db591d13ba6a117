// Dialog resource 105: the "Configuration" page of the main window's tab control.
#pragma once

#include "resources/resource.h"

namespace plenwick::resources {

namespace dialog105 {
inline constexpr int id = 105;
inline constexpr int path_edit = 1002;        // schedule file path
inline constexpr int schedule_button = 1004;  // "Schedule..."
inline constexpr const wchar_t* text_open_chooser_title = L"Choose schedule";
}  // namespace dialog105

const DialogTemplate& dialog_105();

}  // namespace plenwick::resources

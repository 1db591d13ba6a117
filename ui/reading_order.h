// How the eye reads a dialog table: the order of its controls (the tab order
// and the order a screen reader walks), and the label the user sees beside
// each field. Plain functions of the table, in dialog units.
#pragma once

#include <string>
#include <vector>

#include "resources/resource.h"

namespace plenwick::ui {

// Every control but the group boxes, in reading order: the contents of a
// group box together, the boxes and the controls outside them top to bottom
// and, within a row, left to right. Controls that share a row are those that
// begin above the bottom of the row's first (top-most) control.
std::vector<const resources::ControlTemplate*> reading_order(const resources::DialogTemplate& table);

// The innermost group box that holds `control` (by its middle); nullptr when none.
const resources::ControlTemplate* group_of(const resources::DialogTemplate& table,
                                           const resources::ControlTemplate& control);

// Whether the control is one the user fills in or reads a value from (an
// edit, combo or list box, a progress bar): one that a label names.
bool is_field(const resources::ControlTemplate& control);

// The static text that labels `field` (an edit, combo or list box): the
// nearest one just left of it on its row, else the nearest one just above it
// with nothing between them, in the same group box. nullptr when none.
const resources::ControlTemplate* visible_label(const resources::DialogTemplate& table,
                                                const resources::ControlTemplate& field);

// A control's text as a screen reader should say it: mnemonic marks ("&")
// dropped ("&&" is a plain "&"), a trailing colon and spaces cut.
std::wstring spoken_text(const std::wstring& text);

// The accessible name of a control: its own name in the table's list of
// names, else the text of its visible label, else its own text (buttons,
// check boxes). Empty when it has none.
std::wstring accessible_name(const resources::DialogTemplate& table, const resources::ControlTemplate& control);

}  // namespace plenwick::ui

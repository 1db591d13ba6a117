/*
 * Searches a dialog table from front to back and returns the first control with the number. The
 * pointer refers into the table's own array.
 */
#include "resources/resource.h"

namespace plenwick::resources {

const ControlTemplate* find_control(const DialogTemplate& table, int id) {
  // Several controls may share no_id, so a match would be arbitrary.
  if (id == no_id) return nullptr;
  for (const ControlTemplate& c : table.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace plenwick::resources

// Icon resource 141: a calendar sheet with a clock face (program_icon.svg).
#include "resources/program_icon.h"

namespace plenwick::resources {

namespace {
// Drawn at build time from program_icon.svg (icon_xpm.cmake).
#include "program_icon_small.inc"
#include "program_icon_big.inc"
}  // namespace

const IconPicture& icon_141_small() {
  static const IconPicture picture{16, 16, small_xpm};
  return picture;
}

const IconPicture& icon_141_big() {
  static const IconPicture picture{32, 32, big_xpm};
  return picture;
}

}  // namespace plenwick::resources

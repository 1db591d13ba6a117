// Icon resource 141: a calendar sheet with a clock face (icon_141.svg).
#include "resources/icon_141.h"

namespace plenwick::resources {

namespace {
// Drawn at build time from icon_141.svg (icon_xpm.cmake).
#include "icon_141_small.inc"
#include "icon_141_big.inc"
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

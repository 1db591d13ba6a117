// Icon resource 141: a calendar sheet with a clock face, drawn for this program.
#include "resources/icon_141.h"

namespace plenwick::resources {

namespace {
const char* const small_xpm[] = {
    "16 16 5 1",
    ". c None",
    "k c #1F2A44",
    "w c #FFFFFF",
    "b c #2F6FD0",
    "r c #D03A2F",
    "................",
    "....k......k....",
    ".kkkkkkkkkkkkkk.",
    ".kbbkbbbbbbkbbk.",
    ".kbbkbbbbbbkbbk.",
    ".kbbbbbbbbbbbbk.",
    ".kwwwwrrrrwwwwk.",
    ".kwwwrrwkrrwwwk.",
    ".kwwrrwwkwrrwwk.",
    ".kwwrwwwkwwrwwk.",
    ".kwwrwwwkkkrwwk.",
    ".kwwrwwwwwwrwwk.",
    ".kwwrrwwwwrrwwk.",
    ".kwwwrrwwrrwwwk.",
    ".kkkkkkkkkkkkkk.",
    "................"
};
const char* const big_xpm[] = {
    "32 32 5 1",
    ". c None",
    "k c #1F2A44",
    "w c #FFFFFF",
    "b c #2F6FD0",
    "r c #D03A2F",
    "................................",
    "................................",
    ".......kk.............kk........",
    ".......kk.............kk........",
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
    "..kbbbbkkbbbbbbbbbbbbbkkbbbbbk..",
    "..kbbbbkkbbbbbbbbbbbbbkkbbbbbk..",
    "..kbbbbkkbbbbbbbbbbbbbkkbbbbbk..",
    "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
    "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
    "..kbbbbbbbbbbbbbbbbbbbbbbbbbbk..",
    "..kwwwwwwwwwwwwwwwwwwwwwwwwwwk..",
    "..kwwwwwwwwwrrrrrrrrwwwwwwwwwk..",
    "..kwwwwwwwwrrrrwwrrrrwwwwwwwwk..",
    "..kwwwwwwwrrwwwwkwwwrrwwwwwwwk..",
    "..kwwwwwwrrwwwwwkwwwwrrwwwwwwk..",
    "..kwwwwwrrwwwwwwkwwwwwrrwwwwwk..",
    "..kwwwwwrrwwwwwwkwwwwwrrwwwwwk..",
    "..kwwwwrrwwwwwwwkwwwwwwrrwwwwk..",
    "..kwwwwrrwwwwwwwkwwwwwwrrwwwwk..",
    "..kwwwwrrwwwwwwwkkkkkwwrrwwwwk..",
    "..kwwwwrrwwwwwwwwwwwwwwrrwwwwk..",
    "..kwwwwrrwwwwwwwwwwwwwwrrwwwwk..",
    "..kwwwwwrrwwwwwwwwwwwwrrwwwwwk..",
    "..kwwwwwrrwwwwwwwwwwwwrrwwwwwk..",
    "..kwwwwwwrrwwwwwwwwwwrrwwwwwwk..",
    "..kwwwwwwwrrwwwwwwwwrrwwwwwwwk..",
    "..kwwwwwwwwrrrrwwrrrrwwwwwwwwk..",
    "..kwwwwwwwwwrrrrrrrrwwwwwwwwwk..",
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
    "................................",
    "................................"
};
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

// Icon resource 141, the program's icon, in a small (16 x 16) and a big
// (32 x 32) picture, drawn from program_icon.svg at build time. The pictures
// are XPM data (plain C strings).
#pragma once

namespace plenwick::resources {

inline constexpr int icon_program = 141;

struct IconPicture {
  int width = 0;
  int height = 0;
  const char* const* xpm = nullptr;  // XPM lines: header, colours, pixel rows
};

const IconPicture& icon_141_small();
const IconPicture& icon_141_big();

}  // namespace plenwick::resources

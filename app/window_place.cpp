#include "app/window_place.h"

#include <algorithm>

namespace plenwick {
namespace {

// The start of a span of `length` at `at`, moved into [low, low + room).
int clamp_start(int at, int length, int low, int room) {
  const int highest = low + room - length;
  return highest < low ? low : std::clamp(at, low, highest);
}

}  // namespace

ui::Rect place_within(const WindowPlace& place, const ui::Rect& window, const ui::Rect& area) {
  const int frame_width = std::max(0, place.width - window.width);
  const int frame_height = std::max(0, place.height - window.height);
  const int width = window.width + 2 * frame_width, height = window.height + 2 * frame_height;
  return ui::Rect{clamp_start(place.x, width, area.x, area.width), clamp_start(place.y, height, area.y, area.height),
                  window.width, window.height};
}

}  // namespace plenwick

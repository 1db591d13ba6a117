// A period as people read it in messages: whole seconds as "5 s", anything
// else in milliseconds ("1500 ms").
#pragma once

#include <chrono>
#include <string>

namespace plenwick {

inline std::string duration_text(std::chrono::milliseconds period) {
  if (period.count() % 1000 == 0) return std::to_string(period.count() / 1000) + " s";
  return std::to_string(period.count()) + " ms";
}

}  // namespace plenwick

// Periods as people read them in messages.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

namespace plenwick {

// Whole seconds as "5 s", anything else in milliseconds ("1500 ms").
inline std::string duration_text(std::chrono::milliseconds period) {
  if (period.count() % 1000 == 0) return std::to_string(period.count() / 1000) + " s";
  return std::to_string(period.count()) + " ms";
}

// A number of minutes in days, hours and minutes, the larger units only when
// they are not zero: "45 min", "12 h 0 min", "3 d 4 h 5 min", "2 d 0 h 0 min".
// Rounded to the nearest whole minute; a negative period gets a minus sign.
inline std::string minutes_text(double minutes) {
  const double rounded = std::round(minutes);
  if (!std::isfinite(rounded) || std::fabs(rounded) > 9.0e15) return "an unknown time";
  const int64_t whole = static_cast<int64_t>(rounded);
  if (whole < 0) return "-" + minutes_text(static_cast<double>(-whole));
  const int64_t days = whole / 1440, hours = whole % 1440 / 60, rest = whole % 60;
  std::string text;
  if (days > 0) text = std::to_string(days) + " d ";
  if (days > 0 || hours > 0) text += std::to_string(hours) + " h ";
  return text + std::to_string(rest) + " min";
}

}  // namespace plenwick

/*
 * Turns the schedule's counters into one reading of the bar and the seconds left, keeping no state
 * between calls.
 */
#include "app/progress_display.h"

#include <cmath>
#include <cstdio>

#include "model/schedule.h"

namespace plenwick {
namespace {

// The whole part of a seconds estimate in decimal, without exponent.
std::wstring whole_seconds(double estimate) {
  if (std::isnan(estimate)) return L"0";
  // Room for the largest double, which has 309 digits, with sign and terminator.
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", std::trunc(estimate));
  std::wstring text(digits, digits + std::char_traits<char>::length(digits));
  return text == L"-0" ? L"0" : text;
}

}  // namespace

ProgressReading progress_reading(int32_t task_count, double tasks_done, double task_seconds) {
  ProgressReading reading;
  reading.bar_upper = static_cast<uint16_t>(static_cast<uint32_t>(task_count) & 0xFFFFu);
  reading.bar_position = integer_view(tasks_done);
  reading.estimate = (static_cast<double>(task_count) - tasks_done) * task_seconds;
  // Written as a negation so that a NaN estimate also counts as done; its text is "0 second".
  reading.done = !(reading.estimate > 1.0);
  reading.text = whole_seconds(reading.estimate) + (reading.estimate > 1.0 ? L" seconds" : L" second");
  return reading;
}

}  // namespace plenwick

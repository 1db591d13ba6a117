/*
 * Pins the exact wording of two formatters: duration_text, which takes a chrono duration, and
 * minutes_text, which takes minutes as a double and so must also cope with fractions, negatives
 * and values that are not finite.
 */
#include "base/duration_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plenwick {
namespace {

TEST(DurationText, WholeSecondsOrMilliseconds) {
  EXPECT_EQ(duration_text(std::chrono::seconds(5)), "5 s");
  // 1500 ms is not a whole number of seconds, so it stays in milliseconds; zero counts as whole
  // seconds.
  EXPECT_EQ(duration_text(std::chrono::milliseconds(1500)), "1500 ms");
  EXPECT_EQ(duration_text(std::chrono::milliseconds(0)), "0 s");
}

TEST(MinutesText, DaysHoursAndMinutesWithTheLargerUnitsOnlyWhenNeeded) {
  // Rounding comes before the split into units: 59.5 becomes 60 and reads "1 h 0 min", not "60
  // min". Once a larger unit shows, the smaller ones follow even when zero. The last row is
  // 1491308 * 1440 + 127 minutes, and 127 is 2 h 7 min.
  const std::pair<double, const char*> cases[] = {
      {0, "0 min"},
      {45, "45 min"},
      {59, "59 min"},
      {60, "1 h 0 min"},
      {720, "12 h 0 min"},
      {1439, "23 h 59 min"},
      {1440, "1 d 0 h 0 min"},
      {2 * 1440 + 5, "2 d 0 h 5 min"},
      {3 * 1440 + 4 * 60 + 5, "3 d 4 h 5 min"},
      {44.6, "45 min"},   // rounded to the nearest minute
      {59.5, "1 h 0 min"},
      {-90, "-1 h 30 min"},
      {2147483647.0, "1491308 d 2 h 7 min"},
  };
  for (const auto& [minutes, text] : cases) EXPECT_EQ(minutes_text(minutes), text) << minutes;
}

TEST(MinutesText, NumbersThatAreNoPeriodSayItInWords) {
  // 1e300 is finite, yet gets the same words as infinity and NaN.
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                   std::nan(""), 1e300})
    EXPECT_EQ(minutes_text(v), "an unknown time") << v;
}

}  // namespace
}  // namespace plenwick

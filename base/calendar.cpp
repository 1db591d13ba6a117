/*
 * Converts between dates and day numbers in integers alone: both directions split off the 400-year
 * era with floor_div, so the rest is non-negative for years before 0 too, and a span of years is
 * the difference of two day numbers.
 */
#include "base/calendar.h"

namespace plenwick {

// The civil-date algorithms: years counted from March, so the leap day ends
// a year, in eras of 400 years (146097 days).
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  // March counts as month 0, so 1 January gives (153 * 10 + 2) / 5 = 306 days since 1 March.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& year, int& month, int& day) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  // Leap days come out before the division: day 1460, the 29 February that ends year 3, gives 1459
  // / 365 = 3, not 4.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2);
}

long long days_in_years(long long first, long long last) {
  if (first >= last) return 0;
  return days_from_civil(last, 1, 1) - days_from_civil(first, 1, 1);
}

const char* month_abbreviation(int month) {
  static constexpr const char* names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : "";
}

}  // namespace plenwick

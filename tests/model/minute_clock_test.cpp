/*
 * Pins down minute_clock, which turns a local time into minutes counted from 2 January 00:00 of
 * the schedule's beginning year. The tests feed it fixed times through a LocalTimeSource, so
 * results don't depend on the day they run, and check days_in_years, the count of days between two
 * New Years, on its own. One test replaces the process-wide source and has to put it back before
 * it ends.
 */
#include "model/minute_clock.h"

#include <gtest/gtest.h>

namespace plenwick {
namespace {

double clock_at(int beginning_year, int y, int mo, int d, int h, int mi) {
  ScheduleMap map;
  map.tasks.beginning_year.store(beginning_year);
  return minute_clock(map, fixed_local_time(y, mo, d, h, mi));
}

TEST(MinuteClock, Readings) {
  struct Case { const char* what; int begin, y, mo, d, h, mi; double minutes; };
  // The count starts at 2 January, so 1 February 10:30 is 30 days on: 30 * 1440 + 10 * 60 + 30 =
  // 43830. A beginning year after the current one adds no days for years, which is why 2031
  // against 2026 gives the same 43830.
  const Case cases[] = {
      {"2 January of the beginning year", 2024, 2024, 1, 2, 0, 0, 0},
      {"1 January of the beginning year", 2024, 2024, 1, 1, 0, 0, -1440},
      {"1 February 10:30", 2023, 2023, 2, 1, 10, 30, 43830},
      {"a year after a common year", 2023, 2024, 1, 1, 0, 0, (365 - 1) * 1440},
      {"a year after a leap year", 2024, 2025, 1, 1, 0, 0, (366 - 1) * 1440},
      {"beginning year in the future", 2031, 2026, 2, 1, 10, 30, 43830},
      {"three years, one leap", 2023, 2026, 1, 2, 0, 0, (365 + 366 + 365) * 1440},
      {"before 1970", 1900, 1901, 1, 2, 0, 0, 365 * 1440},
      {"year 0 is a leap year", 0, 1, 1, 2, 0, 0, 366 * 1440},
      {"negative years", -1, 1, 1, 2, 0, 0, (365 + 366) * 1440},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clock_at(c.begin, c.y, c.mo, c.d, c.h, c.mi), c.minutes) << c.what;
}

TEST(MinuteClock, RisesByOneMinuteAtNewYear) {
  // The leap year has one day more, so a wrong year length would show here as a jump of about a
  // day instead of one minute.
  for (int year : {2023, 2024}) {  // a common and a leap year ending
    const double before = clock_at(2020, year, 12, 31, 23, 59);
    const double after = clock_at(2020, year + 1, 1, 1, 0, 0);
    EXPECT_EQ(after - before, 1) << year;
  }
}

// A clock that ticks over New Year's midnight between two readings: the
// minute comes from one reading, never the old year's days with the new
// year's day.
TEST(MinuteClock, OneReadingPerCallAtNewYearsMidnight) {
  ScheduleMap map;
  map.tasks.beginning_year.store(2020);
  int calls = 0;
  const LocalTimeSource old_year = fixed_local_time(2023, 12, 31, 23, 59);
  const LocalTimeSource new_year = fixed_local_time(2024, 1, 1, 0, 0);
  // A second call would return the new year, so an implementation that reads the clock twice gets
  // mixed fields and also fails the count below.
  const double m = minute_clock(map, [&] { return calls++ == 0 ? old_year() : new_year(); });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m, clock_at(2020, 2023, 12, 31, 23, 59));
}

TEST(MinuteClock, DaysInYearsCountsTheGregorianRule) {
  EXPECT_EQ(days_in_years(2000, 2000), 0);
  // A reversed range counts as zero days, not as a negative number.
  EXPECT_EQ(days_in_years(2001, 2000), 0);
  // 1900 is divisible by 100 but not by 400 and has 365 days; 2000 is divisible by 400 and has
  // 366.
  EXPECT_EQ(days_in_years(1900, 1901), 365);
  EXPECT_EQ(days_in_years(2000, 2001), 366);
  EXPECT_EQ(days_in_years(1, 2001), 730485);
  EXPECT_EQ(days_in_years(-400, 0), 146097);
  // The whole int32 range of years: the day count is far beyond 32 bits, so the sum has to be made
  // in 64.
  EXPECT_EQ(days_in_years(-2147483648LL, 2147483647LL), 1568704592245LL);
}

TEST(MinuteClock, FailedConversionUsesMinusOne) {
  ScheduleMap map;
  map.tasks.beginning_year.store(2020);
  const double m = minute_clock(map, [] { return std::optional<std::tm>(); });
  // An empty result from the source is no error: the clock reads one day, one hour and one minute
  // below zero, -1501.
  EXPECT_EQ(m, -1440 - 60 - 1);
}

TEST(MinuteClock, InjectedSourceIsUsedAndCanBeRestored) {
  ScheduleMap map;
  map.tasks.beginning_year.store(2024);
  set_local_time_source(fixed_local_time(2024, 1, 2, 1, 0));
  EXPECT_EQ(minute_clock(map), 60);
  // The source outlives this map, so leaving it set would freeze the clock for later tests in the
  // same process.
  set_local_time_source(nullptr);
  EXPECT_GT(minute_clock(map), 60);
}

}  // namespace
}  // namespace plenwick

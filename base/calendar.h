// Day arithmetic of the proleptic Gregorian calendar over 64-bit years.
// A schedule's beginning year is any 32-bit number, and its minutes reach
// far beyond it, so this cannot be the standard library's calendar types
// (their years end at 32767).
#pragma once

#include <cstdint>

namespace plenwick {

// Days since 1970-01-01 of a date (month 1 to 12, day 1 to 31), and back.
int64_t days_from_civil(int64_t year, int month, int day);
void civil_from_days(int64_t days, int64_t& year, int& month, int& day);

// The days of the years first, first + 1, ..., last - 1 (0 when last <= first).
long long days_in_years(long long first, long long last);

// "Jan" ... "Dec" for months 1 to 12, as mail dates and the timeline write them.
const char* month_abbreviation(int month);

// Division rounding toward negative infinity (b > 0).
inline int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace plenwick

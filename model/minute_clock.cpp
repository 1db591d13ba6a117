#include "model/minute_clock.h"

#include <memory>
#include <mutex>

namespace plenwick {
namespace {

std::mutex source_mutex;
std::shared_ptr<const LocalTimeSource> current_source;

}  // namespace

std::optional<std::tm> system_local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return std::nullopt;
  return local;
}

void set_local_time_source(LocalTimeSource source) {
  std::lock_guard<std::mutex> g(source_mutex);
  current_source = source ? std::make_shared<const LocalTimeSource>(std::move(source)) : nullptr;
}

LocalTimeSource fixed_local_time(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  // Day of the year and of the week, from the calendar alone.
  std::tm probe = t;
  probe.tm_hour = 12;
  const std::time_t at = timegm(&probe);
  std::tm utc{};
  gmtime_r(&at, &utc);
  t.tm_yday = utc.tm_yday;
  t.tm_wday = utc.tm_wday;
  return [t]() -> std::optional<std::tm> { return t; };
}

// One reading of the time gives the year, the day, the hour and the minute:
// two readings could straddle midnight at New Year (the old year's days with
// the new year's day index).
double minute_clock(const ScheduleMap& map, const LocalTimeSource& source) {
  const std::optional<std::tm> now = source();
  const long long current_year = now ? now->tm_year + 1900LL : 0;
  double days = static_cast<double>(days_in_years(map.tasks.beginning_year.load(), current_year));
  days += (now ? now->tm_yday : 0) - 1;
  const int hour = now ? now->tm_hour : -1;
  const int minute = now ? now->tm_min : -1;
  return days * 24 * 60 + hour * 60 + static_cast<double>(minute);
}

double minute_clock(const ScheduleMap& map) {
  std::shared_ptr<const LocalTimeSource> source;
  {
    std::lock_guard<std::mutex> g(source_mutex);
    source = current_source;
  }
  if (source) return minute_clock(map, *source);
  return minute_clock(map, system_local_time);
}

}  // namespace plenwick

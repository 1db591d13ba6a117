/*
 * Checks the rules that decide which tasks a list button shows. The time of day gives the minutes
 * left, and a task's status is either a state code or a number of minutes compared with them. The
 * last test applies the rule to a whole map and collects the names.
 */
#include "tasklist/listing.h"

#include <gtest/gtest.h>

#include "model/minute_clock.h"

namespace plenwick {
namespace {

TEST(MinutesLeftInDay, CountsDownToMidnight) {
  struct Case {
    int hour, minute, left;
  };
  // The count ends at 23:59, not at midnight: 23:59 is minute 1439 and 14:00 is minute 840, which
  // leaves 599.
  for (const Case& c : {Case{0, 0, 1439}, Case{13, 59, 600}, Case{14, 0, 599}, Case{12, 30, 689},
                        Case{23, 59, 0}}) {
    EXPECT_EQ(minutes_left_in_day(fixed_local_time(2026, 12, 16, c.hour, c.minute)()), c.left)
        << c.hour << ":" << c.minute;
  }
  // Without a time the result is 1500, more than the 1439 that 0:00 gives.
  EXPECT_EQ(minutes_left_in_day(std::nullopt), 1500);
}

TEST(IsListed, ButtonsMatchTheirCodeExactlyAndTodayTakesWhatRunsOutBeforeMidnight) {
  struct Case {
    Listing listing;
    double status;
    int minutes_left;
    bool listed;
  };
  // Today includes the limit itself: 600 is listed with 600 minutes left, not with 599. The codes
  // for past, unknown and unset stay out of it even with 1439 left.
  const Case cases[] = {
      {Listing::finished, status_past, 0, true},
      {Listing::finished, status_going_on, 0, false},
      {Listing::going_on, status_going_on, 0, true},
      {Listing::going_on, status_may_going_on, 0, false},
      {Listing::may_going_on, status_may_going_on, 0, true},
      {Listing::may_going_on, status_unknown, 0, false},
      {Listing::finished, status_unset, 0, false},
      {Listing::today, 600.0, 689, true},
      {Listing::today, 600.0, 600, true},
      {Listing::today, 600.0, 599, false},
      {Listing::today, 0.0, 0, true},
      {Listing::today, 1.0, 0, false},
      {Listing::today, status_past, 1439, false},
      {Listing::today, status_unknown, 1439, false},
      {Listing::today, status_unset, 1439, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_listed(c.listing, c.status, c.minutes_left), c.listed)
        << static_cast<int>(c.listing) << " " << c.status << " " << c.minutes_left;
}

TEST(NamesListed, WalksTheTasksInOrder) {
  ScheduleMap map;
  const std::pair<const char*, double> tasks[] = {
      {"b", status_past}, {"a", 0.0}, {"c", status_past}, {"d", status_unset}};
  for (const auto& [name, status] : tasks) map.tasks.append(name)->status = status;
  EXPECT_EQ(names_listed(map, Listing::finished, 0), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(names_listed(map, Listing::going_on, 0), std::vector<std::string>{});
  // Five minutes left admit a, whose status is 0.0, and none of the tasks that carry a code.
  EXPECT_EQ(names_listed(map, Listing::today, 5), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace plenwick

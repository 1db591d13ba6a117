/*
 * Picks the tasks for a listing by status, comparing status codes for three of the listings and a
 * number of minutes for today's.
 */
#include "tasklist/listing.h"

namespace plenwick {

int minutes_left_in_day(const std::optional<std::tm>& now) {
  const int hour = now ? now->tm_hour : -1;
  const int minute = now ? now->tm_min : -1;
  // At 14:30 this gives 1439 - 840 - 30 = 569; without a time it gives 1439 + 60 + 1 = 1500.
  return 1439 - 60 * hour - minute;
}

bool is_listed(Listing listing, double status, int minutes_left) {
  switch (listing) {
    case Listing::finished: return meaning_of(status) == StatusMeaning::past;
    case Listing::going_on: return meaning_of(status) == StatusMeaning::going_on;
    case Listing::may_going_on: return meaning_of(status) == StatusMeaning::may_going_on;
    case Listing::today: return status <= minutes_left;
  }
  return false;
}

std::vector<std::string> names_listed(const ScheduleMap& map, Listing listing, int minutes_left) {
  std::vector<std::string> names;
  // Held for the whole walk, since each step follows a `next` pointer.
  auto guard = map.lock();
  for (const BasicElement* task = map.tasks.first; task != nullptr; task = task->next)
    if (is_listed(listing, task->status.load(), minutes_left)) names.push_back(task->name());
  return names;
}

}  // namespace plenwick

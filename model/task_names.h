// Tasks found by name in one step: the first task of the list with a name,
// as every lookup by name takes, for binding many links at once.
#pragma once

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "model/schedule.h"

namespace plenwick {

class TaskNames {
 public:
  // Indexes the tasks of the list as it stands; the index refers to their
  // names, so the list must not change while it is used.
  explicit TaskNames(const ElementList& tasks) {
    first_.reserve(static_cast<size_t>(std::max(tasks.count.load(), 0)));
    for (BasicElement* t = tasks.first; t; t = t->next) first_.emplace(t->name_ref(), t);
  }

  // The first task named `name`, or null.
  BasicElement* first_named(std::string_view name) const {
    const auto found = first_.find(name);
    return found == first_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string_view, BasicElement*> first_;
};

}  // namespace plenwick

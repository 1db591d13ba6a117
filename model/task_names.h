// Tasks found by name in one step: the first task of the list with a name,
// as every lookup by name takes, for binding many links at once.
#pragma once

#include <algorithm>
#include <string_view>

#include "base/name_index.h"
#include "model/schedule.h"

namespace plenwick {

class TaskNames {
 public:
  // Indexes the tasks of the list as it stands; the index holds the tasks'
  // addresses, so the list must keep its records while it is used.
  explicit TaskNames(const ElementList& tasks) : index_(static_cast<size_t>(std::max(tasks.count.load(), 0))) {
    // A later task of the same name is never found.
    for (BasicElement* t = tasks.first; t; t = t->next) index_.add(t->name_ref(), t);
  }

  // The first task named `name`, or null.
  BasicElement* first_named(std::string_view name) const {
    BasicElement* const* task = index_.find(name);
    return task ? *task : nullptr;
  }

 private:
  NameIndex<BasicElement*> index_;
};

}  // namespace plenwick

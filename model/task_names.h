// Tasks found by name in one step: the first task of the list with a name,
// as every lookup by name takes, for binding many links at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/keyed_hash.h"
#include "model/schedule.h"

namespace plenwick {

class TaskNames {
 public:
  // Indexes the tasks of the list as it stands; the index holds the tasks'
  // addresses, so the list must keep its records while it is used.
  explicit TaskNames(const ElementList& tasks) {
    const size_t count = static_cast<size_t>(std::max(tasks.count.load(), 0));
    size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    names_.reserve(count);
    for (BasicElement* t = tasks.first; t; t = t->next) {
      const std::string_view name = t->name_ref();
      const uint64_t hash = hash_of(name);
      size_t s = hash & mask_;
      for (; slots_[s] != 0; s = (s + 1) & mask_)
        if (holds(slots_[s], hash, name)) break;
      if (slots_[s] != 0) continue;  // a later task of the same name is never found
      slots_[s] = (hash & hash_bits) | (names_.size() + 1);
      names_.push_back({bytes_.size(), name.size(), t});
      bytes_.append(name);
    }
  }

  // The first task named `name`, or null.
  BasicElement* first_named(std::string_view name) const {
    const uint64_t hash = hash_of(name);
    for (size_t s = hash & mask_; slots_[s] != 0; s = (s + 1) & mask_)
      if (holds(slots_[s], hash, name)) return names_[(slots_[s] & number_bits) - 1].task;
    return nullptr;
  }

  // Byte-for-byte equality; names are short, and a loop beats a call.
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

 private:
  // A schedule binds millions of link ends to a few thousand names, so the
  // table is kept small enough to stay in the cache: a slot is one word,
  // the high half of its name's hash and the name's number (0: free), in an
  // open-addressed table at most half full; the names' bytes lie
  // side by side.
  static constexpr uint64_t number_bits = 0xFFFFFFFFull;
  static constexpr uint64_t hash_bits = ~number_bits;

  struct Name {
    size_t offset;
    size_t size;
    BasicElement* task;
  };

  bool holds(uint64_t slot, uint64_t hash, std::string_view name) const {
    if ((slot & hash_bits) != (hash & hash_bits)) return false;
    const Name& n = names_[(slot & number_bits) - 1];
    return same(std::string_view(bytes_.data() + n.offset, n.size), name);
  }

  // The names come from a file, so the hash is keyed: nobody who writes
  // one can choose names that crowd into one run of slots.
  static uint64_t hash_of(std::string_view name) { return keyed_hash(name); }

  std::vector<uint64_t> slots_;
  std::vector<Name> names_;
  std::string bytes_;
  size_t mask_ = 0;
};

}  // namespace plenwick

// An index from names to values that keeps the first value given for each
// name, for binding many references to a few thousand names at once. The
// names come from files, so the hash is keyed (keyed_hash.h): nobody who
// writes one can choose names that crowd into one run of slots.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/keyed_hash.h"

namespace plenwick {

// Byte-for-byte equality; names are short, and a loop beats a call.
inline bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

template <typename Value>
class NameIndex {
 public:
  // Room for `expected` names before the table grows.
  explicit NameIndex(size_t expected = 0) {
    rehash(table_size_for(expected));
    names_.reserve(expected);
  }

  // The value of `name`: the one given with its first addition, which later
  // additions of the same name leave as it is.
  const Value& add(std::string_view name, Value value) {
    if ((names_.size() + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    const uint64_t hash = keyed_hash(name);
    size_t s = hash & mask_;
    for (; slots_[s] != 0; s = (s + 1) & mask_)
      if (holds(slots_[s], hash, name)) return names_[number_in(slots_[s])].value;
    slots_[s] = (hash & hash_bits) | (names_.size() + 1);
    names_.push_back({bytes_.size(), name.size(), std::move(value)});
    bytes_.append(name);
    return names_.back().value;
  }

  // The value of `name`, or null when the index does not hold it.
  const Value* find(std::string_view name) const {
    const uint64_t hash = keyed_hash(name);
    for (size_t s = hash & mask_; slots_[s] != 0; s = (s + 1) & mask_)
      if (holds(slots_[s], hash, name)) return &names_[number_in(slots_[s])].value;
    return nullptr;
  }

  // How many distinct names the index holds.
  size_t size() const { return names_.size(); }

 private:
  // A slot is one word, the high half of its name's hash and the name's
  // number plus one (0: free), in an open-addressed table at most half full,
  // small enough to stay in the cache; the names' bytes lie side by side.
  static constexpr uint64_t number_bits = 0xFFFFFFFFull;
  static constexpr uint64_t hash_bits = ~number_bits;

  struct Name {
    size_t offset;
    size_t size;
    Value value;
  };

  static size_t table_size_for(size_t names) {
    size_t size = 16;
    while (size < names * 2) size *= 2;
    return size;
  }

  static size_t number_in(uint64_t slot) { return static_cast<size_t>((slot & number_bits) - 1); }

  std::string_view name_of(const Name& n) const { return std::string_view(bytes_.data() + n.offset, n.size); }

  bool holds(uint64_t slot, uint64_t hash, std::string_view name) const {
    return (slot & hash_bits) == (hash & hash_bits) && same_bytes(name_of(names_[number_in(slot)]), name);
  }

  void rehash(size_t size) {
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (size_t i = 0; i < names_.size(); ++i) {
      const uint64_t hash = keyed_hash(name_of(names_[i]));
      size_t s = hash & mask_;
      while (slots_[s] != 0) s = (s + 1) & mask_;
      slots_[s] = (hash & hash_bits) | (i + 1);
    }
  }

  std::vector<uint64_t> slots_;
  std::vector<Name> names_;
  std::string bytes_;
  size_t mask_ = 0;
};

}  // namespace plenwick

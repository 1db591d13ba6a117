// A keyed hash for tables indexed by text that comes from outside (task
// names from a file): SipHash-1-3 under a key drawn at random once per
// process, so no author of a file can pick names that pile up in one corner
// of a table.
#pragma once

#include <cstdint>
#include <string_view>

namespace plenwick {

struct SipKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// SipHash with `compression_rounds` rounds per eight-byte word and
// `finalization_rounds` at the end (2 and 4 for SipHash-2-4).
uint64_t sip_hash(const SipKey& key, std::string_view bytes, int compression_rounds, int finalization_rounds);

// This process's random key, drawn at its first use.
const SipKey& process_hash_key();

// SipHash-1-3 of `bytes` under the process's key.
inline uint64_t keyed_hash(std::string_view bytes) { return sip_hash(process_hash_key(), bytes, 1, 3); }

// The same as a hasher for the standard library's unordered containers.
struct KeyedHash {
  using is_transparent = void;
  size_t operator()(std::string_view bytes) const { return static_cast<size_t>(keyed_hash(bytes)); }
};

}  // namespace plenwick

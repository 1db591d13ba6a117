/*
 * Hashes bytes under a 128-bit key by mixing them word by word into four 64-bit variables, and
 * draws the key that this process uses.
 */
#include "base/keyed_hash.h"

#include <bit>
#include <cstring>
#include <random>

namespace plenwick {
namespace {

struct SipState {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void absorb(uint64_t word, int rounds) {
    v3 ^= word;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= word;
  }
};

// Built byte by byte, so the result depends neither on the machine's byte order nor on the
// alignment of p.
uint64_t little_endian_word(const char* p) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | static_cast<unsigned char>(p[i]);
  return word;
}

}  // namespace

uint64_t sip_hash(const SipKey& key, std::string_view bytes, int compression_rounds, int finalization_rounds) {
  SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
             key.k1 ^ 0x7465646279746573ull};
  const char* p = bytes.data();
  size_t left = bytes.size();
  for (; left >= 8; p += 8, left -= 8) s.absorb(little_endian_word(p), compression_rounds);
  // The length modulo 256 goes into the top byte, the up to seven leftover bytes below it: 11
  // bytes absorb one full word, then three bytes with 11 << 56.
  uint64_t last = static_cast<uint64_t>(bytes.size() & 0xFF) << 56;
  for (size_t i = 0; i < left; ++i) last |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  s.absorb(last, compression_rounds);
  s.v2 ^= 0xFF;
  for (int i = 0; i < finalization_rounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

const SipKey& process_hash_key() {
  // Initialised once even when threads race here; the key differs between runs, so hashes made
  // with it must not be stored.
  static const SipKey key = [] {
    std::random_device random;  // the kernel's random numbers
    auto word = [&random] { return (static_cast<uint64_t>(random()) << 32) | random(); };
    SipKey k;
    k.k0 = word();
    k.k1 = word();
    return k;
  }();
  return key;
}

}  // namespace plenwick

// MD5 message digest (RFC 1321). One object computes one digest: feed it
// with update(), close it with finalize(), then read raw_digest() or
// hex_digest(). Misuse (updating or finalizing twice, reading too early) is
// reported on standard error and otherwise ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plenwick {

class MD5 {
 public:
  MD5();

  void update(const void* input, std::size_t length);
  void update(std::string_view input) { update(input.data(), input.size()); }
  void finalize();

  // The 16 digest bytes; empty before finalize().
  std::vector<unsigned char> raw_digest() const;
  // The digest as 32 lowercase hexadecimal digits; empty before finalize().
  std::string hex_digest() const;

 private:
  void transform(const unsigned char block[64]);

  std::uint32_t state_[4];
  std::uint32_t count_[2];  // message length in bits, low word first
  unsigned char buffer_[64];
  unsigned char digest_[16];
  bool finalized_ = false;
};

// Convenience: the finished digest of one byte string.
std::vector<unsigned char> md5_raw(std::string_view input);
std::string md5_hex(std::string_view input);
// The 16 digest bytes as a byte string.
std::string md5_bytes(std::string_view input);

}  // namespace plenwick

/*
 * Computes MD5 digests of input that may arrive in pieces. Updates collect bytes in a 64-byte
 * buffer and fold each full block into the four state words; finalizing pads the message, appends
 * its bit count and stores the state as the digest. The order is update as often as needed,
 * finalize once, then read; calls out of order print a message and change nothing. The free
 * functions at the end run that sequence over one complete input.
 */
#include "mail/md5.h"

#include <cstdio>
#include <cstring>

namespace plenwick {
namespace {

// Needs n from 1 to 31, since shifting a 32-bit value by 32 is undefined; the shift table stays
// within 4 to 23.
constexpr std::uint32_t rotate_left(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// Per-operation shift amounts, four per round.
constexpr int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// T[i] = floor(abs(sin(i + 1)) * 2^32).
constexpr std::uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Shifting instead of copying memory gives low byte first on every host: 0x67452301 becomes 01 23
// 45 67.
void encode_le(unsigned char* out, const std::uint32_t* in, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i)
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<unsigned char>(in[i] >> (8 * b));
}

void report_misuse(const char* message) { std::fprintf(stderr, "%s\n", message); }

constexpr const char* premature_read_tail = "finalized the digest!";

}  // namespace

MD5::MD5()
    : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, count_{0, 0}, buffer_{}, digest_{} {}

void MD5::transform(const unsigned char block[64]) {
  std::uint32_t x[16];
  // Each byte is widened before its shift, because a byte promoted to int could be shifted into
  // the sign bit.
  for (int i = 0; i < 16; ++i)
    x[i] = std::uint32_t(block[i * 4]) | std::uint32_t(block[i * 4 + 1]) << 8 |
           std::uint32_t(block[i * 4 + 2]) << 16 | std::uint32_t(block[i * 4 + 3]) << 24;

  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    std::uint32_t f;
    int k;
    // Picks the message word for this step. The factors 5, 3 and 7 are odd, so each round uses all
    // 16 words once; the second round starts with words 1, 6, 11.
    switch (round) {
      case 0: f = F(b, c, d); k = i; break;
      case 1: f = G(b, c, d); k = (5 * i + 1) % 16; break;
      case 2: f = H(b, c, d); k = (3 * i + 5) % 16; break;
      default: f = I(b, c, d); k = (7 * i) % 16; break;
    }
    const std::uint32_t rotated = b + rotate_left(a + f + x[k] + sine_table[i], shifts[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = rotated;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void MD5::update(const void* input, std::size_t length) {
  if (finalized_) {
    report_misuse("MD5::update:  Can't update a finalized digest!");
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(input);
  // The count is in bits: dividing by 8 and keeping the remainder modulo 64 gives the bytes
  // already waiting in the buffer.
  std::size_t index = (count_[0] >> 3) & 0x3f;

  // Adding in 64 bits carries from the low count word into the high one.
  const std::uint64_t bits = (std::uint64_t(count_[1]) << 32 | count_[0]) + (std::uint64_t(length) << 3);
  count_[0] = static_cast<std::uint32_t>(bits);
  count_[1] = static_cast<std::uint32_t>(bits >> 32);

  const std::size_t room = 64 - index;
  std::size_t used = 0;
  // With 10 bytes waiting and 150 arriving, 54 complete the buffer, one block of 64 is hashed
  // straight from the input, and the last 32 are kept.
  if (length >= room) {
    std::memcpy(buffer_ + index, bytes, room);
    transform(buffer_);
    for (used = room; used + 63 < length; used += 64) transform(bytes + used);
    index = 0;
  }
  // The test also keeps an empty input, whose pointer may be null, away from memcpy.
  if (length > used) std::memcpy(buffer_ + index, bytes + used, length - used);
}

void MD5::finalize() {
  if (finalized_) {
    report_misuse("MD5::finalize:  Already finalized this digest!");
    return;
  }
  // The message length must be saved before padding, because update counts the padding too.
  unsigned char bits[8];
  encode_le(bits, count_, 2);

  static const unsigned char padding[64] = {0x80};
  const std::size_t index = (count_[0] >> 3) & 0x3f;
  // Pads to 56 bytes modulo 64, leaving room for the 8-byte length. At least one byte is always
  // added: index 55 takes 1, index 56 takes 64.
  const std::size_t pad_length = index < 56 ? 56 - index : 120 - index;
  update(padding, pad_length);
  update(bits, 8);

  encode_le(digest_, state_, 4);
  std::memset(buffer_, 0, sizeof buffer_);
  // Set only now, since update refuses input once the flag is on.
  finalized_ = true;
}

std::vector<unsigned char> MD5::raw_digest() const {
  if (!finalized_) {
    std::fprintf(stderr, "MD5::raw_digest:  Can't get digest if you haven't %s\n", premature_read_tail);
    return {};
  }
  return {digest_, digest_ + 16};
}

std::string MD5::hex_digest() const {
  if (!finalized_) {
    std::fprintf(stderr, "MD5::hex_digest:  Can't get digest if you haven't %s\n", premature_read_tail);
    return {};
  }
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (unsigned char byte : digest_) {
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 0x0f]);
  }
  return hex;
}

std::vector<unsigned char> md5_raw(std::string_view input) {
  MD5 md5;
  md5.update(input);
  md5.finalize();
  return md5.raw_digest();
}

std::string md5_hex(std::string_view input) {
  MD5 md5;
  md5.update(input);
  md5.finalize();
  return md5.hex_digest();
}

// The result is 16 raw bytes that may include NUL, so use its size rather than treating it as a C
// string.
std::string md5_bytes(std::string_view input) {
  const auto digest = md5_raw(input);
  return std::string(digest.begin(), digest.end());
}

}  // namespace plenwick

/*
 * Converts between bytes and base64 text by packing bits into one integer: encoding cuts each
 * three-byte group into four six-bit indexes, decoding shifts the indexes back together. The
 * decoder's lookup table is built at compile time from the encoder's alphabet, so the two
 * directions agree.
 */
#include "mail/base64.h"

#include <array>

namespace plenwick {
namespace {

constexpr int not_in_alphabet = -1;

constexpr std::array<int, 256> make_decode_table() {
  std::array<int, 256> table{};
  // Zero is the index of "A", so characters outside the alphabet need a different value.
  for (int& entry : table) entry = not_in_alphabet;
  for (std::size_t i = 0; i < base64_alphabet.size(); ++i)
    table[static_cast<unsigned char>(base64_alphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr std::array<int, 256> decode_table = make_decode_table();

}  // namespace

std::string to_base64(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::string text;
  text.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  // Comparing i + 2 avoids length - 2, which would wrap for inputs shorter than two bytes.
  for (; i + 2 < length; i += 3) {
    const unsigned group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    text += base64_alphabet[group >> 18 & 0x3f];
    text += base64_alphabet[group >> 12 & 0x3f];
    text += base64_alphabet[group >> 6 & 0x3f];
    text += base64_alphabet[group & 0x3f];
  }
  const std::size_t rest = length - i;
  if (rest > 0) {
    // A single leftover byte 0x4d gives group 0x4d0000, indexes 19 and 16, and the text "TQ==".
    const unsigned group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    text += base64_alphabet[group >> 18 & 0x3f];
    text += base64_alphabet[group >> 12 & 0x3f];
    text += rest == 2 ? base64_alphabet[group >> 6 & 0x3f] : '=';
    text += '=';
  }
  return text;
}

std::string from_base64(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  unsigned group = 0;
  int filled = 0;
  for (char c : text) {
    const int value = decode_table[static_cast<unsigned char>(c)];
    if (value == not_in_alphabet) break;  // "=", CR, end of the usable text
    group = group << 6 | static_cast<unsigned>(value);
    if (++filled == 4) {
      bytes += static_cast<char>(group >> 16 & 0xff);
      bytes += static_cast<char>(group >> 8 & 0xff);
      bytes += static_cast<char>(group & 0xff);
      group = 0;
      filled = 0;
    }
  }
  // Two characters hold 12 bits, the low 4 being filler: "TQ" gives 0x4d0, shifted down to 0x4d.
  // Three hold 18 bits with 2 of filler.
  if (filled == 2) {
    bytes += static_cast<char>(group >> 4 & 0xff);
  } else if (filled == 3) {
    bytes += static_cast<char>(group >> 10 & 0xff);
    bytes += static_cast<char>(group >> 2 & 0xff);
  }
  return bytes;
}

}  // namespace plenwick

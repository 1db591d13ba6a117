/*
 * Computes the keyed MD5 digest that answers a CRAM-MD5 challenge, with the password as key and
 * the challenge as message.
 */
#include "mail/smtp_cram_md5.h"

#include "mail/md5.h"

namespace plenwick::smtp_detail {
namespace {

constexpr std::size_t hmac_block = 64;

}  // namespace

std::string hmac_md5_hex(std::string_view key, std::string_view message) {
  const std::string short_key = key.size() > hmac_block ? md5_bytes(key) : std::string(key);
  std::string inner_pad(hmac_block, '\0');
  std::string outer_pad(hmac_block, '\0');
  for (std::size_t i = 0; i < hmac_block; ++i) {
    // Past its end the key counts as zero bytes, so both pads are full 64-byte blocks even for an
    // empty key.
    const unsigned char k = i < short_key.size() ? static_cast<unsigned char>(short_key[i]) : 0;
    inner_pad[i] = static_cast<char>(k ^ 0x36);
    outer_pad[i] = static_cast<char>(k ^ 0x5c);
  }
  // The inner digest enters the outer hash as raw bytes; hex is made at the very end.
  const std::string inner = md5_bytes(inner_pad + std::string(message));
  return md5_hex(outer_pad + inner);
}

std::string cram_md5_response(std::string_view login, std::string_view password, std::string_view challenge) {
  return std::string(login) + " " + hmac_md5_hex(password, challenge);
}

}  // namespace plenwick::smtp_detail

// The keyed hash beside OpenSSL's SipHash, and its key.
#include "base/keyed_hash.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <string>

namespace plenwick {
namespace {

// OpenSSL's SipHash of `bytes` with the given rounds and an 8-byte result.
uint64_t openssl_sip_hash(const unsigned char key[16], const std::string& bytes, unsigned c_rounds,
                          unsigned d_rounds) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  size_t size = 8;
  // The parameters hold pointers to size, c_rounds and d_rounds, not copies, so these must stay
  // alive until EVP_MAC_init has read them.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
                               OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                               OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_END};
  unsigned char out[8] = {};
  size_t out_size = 0;
  const bool ok = EVP_MAC_init(ctx, key, 16, params) == 1 &&
                  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1 &&
                  EVP_MAC_final(ctx, out, &out_size, sizeof out) == 1;
  // Both are freed before the expectation, so a failed step still releases them.
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  EXPECT_TRUE(ok);
  uint64_t value = 0;
  // SipHash gives its 64-bit result as little-endian bytes. Going from out[7] down to out[0] puts
  // out[7] in the top byte, whatever the byte order of the machine.
  for (int i = 7; i >= 0; --i) value = (value << 8) | out[i];
  return value;
}

TEST(KeyedHash, AgreesWithSipHashOfOpenSsl) {
  unsigned char key_bytes[16];
  for (int i = 0; i < 16; ++i) key_bytes[i] = static_cast<unsigned char>(i);
  SipKey key;
  // The same 16 bytes as two little-endian words: bytes 0 to 7 make k0 = 0x0706050403020100, bytes
  // 8 to 15 make k1 = 0x0f0e0d0c0b0a0908. Swapping the halves or the byte order would give another
  // key than the one OpenSSL gets.
  for (int i = 7; i >= 0; --i) key.k0 = (key.k0 << 8) | key_bytes[i];
  for (int i = 15; i >= 8; --i) key.k1 = (key.k1 << 8) | key_bytes[i];
  // The published first vector of SipHash-2-4: key 00..0f, empty message.
  EXPECT_EQ(sip_hash(key, "", 2, 4), 0x726fdb47dd0e0e31ull);
  struct Rounds {
    int c, d;
  };
  for (const Rounds r : {Rounds{2, 4}, Rounds{1, 3}}) {
    std::string message;
    // SipHash takes its input in 8-byte words, so lengths 0 to 64 meet each possible length of the
    // tail several times.
    for (int length = 0; length <= 64; ++length) {
      EXPECT_EQ(sip_hash(key, message, r.c, r.d),
                openssl_sip_hash(key_bytes, message, static_cast<unsigned>(r.c), static_cast<unsigned>(r.d)))
          << "SipHash-" << r.c << "-" << r.d << ", " << length << " bytes";
      // Appended after the comparison, so at each length n the message holds the bytes 0 to n-1.
      message += static_cast<char>(length);
    }
  }
}

TEST(KeyedHash, TheProcessKeyIsDrawnOnceAndCounts) {
  const SipKey& key = process_hash_key();
  // Comparing addresses shows that both calls return the same object, not merely equal keys.
  EXPECT_EQ(&key, &process_hash_key());
  EXPECT_FALSE(key.k0 == 0 && key.k1 == 0);
  // keyed_hash is SipHash with 1 and 3 rounds under the process key, so its values hold for one
  // process only and an expected number cannot be written here.
  EXPECT_EQ(keyed_hash("wash"), sip_hash(key, "wash", 1, 3));
  EXPECT_NE(keyed_hash("wash"), sip_hash(SipKey{}, "wash", 1, 3));
  EXPECT_EQ(KeyedHash()("wash"), static_cast<size_t>(keyed_hash("wash")));
}

}  // namespace
}  // namespace plenwick

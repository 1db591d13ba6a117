/*
 * Checks the MD5 class and its one-call helpers against published digests and OpenSSL, with input
 * given whole or in pieces. It also fixes the order of calls: update, then finalize, then read the
 * digest, with a message on standard error when that order is broken.
 */
#include "mail/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "tests/common/hex.h"

namespace plenwick {
namespace {

// EVP_Digest hashes in one call and sets length to the 16 bytes that MD5 yields, so the rest of
// the larger buffer is not printed.
std::string openssl_md5_hex(const std::string& input) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
  return plenwick::testing::lower_hex(digest, length);
}

TEST(MD5, Rfc1321TestSuite) {
  struct Case { const char* input; const char* digest; };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(md5_hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(MD5, PaddingBoundariesMatchOpenSsl) {
  // Padding adds at least one byte plus an 8-byte length to fill 64-byte blocks. 55 + 9 = 64 still
  // fits one block while 56 needs a second; 119 and 120 are the same edge one block later.
  for (std::size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    const std::string input(length, 'x');
    EXPECT_EQ(md5_hex(input), openssl_md5_hex(input)) << length << " bytes";
  }
}

TEST(MD5, RandomInputsFedInPiecesMatchOpenSsl) {
  std::mt19937 random(1321);
  for (int round = 0; round < 300; ++round) {
    std::string input(random() % 700, '\0');
    for (char& c : input) c = static_cast<char>(random());
    MD5 md5;
    for (std::size_t at = 0; at < input.size();) {
      // Pieces run from 0 to 89 bytes, so they can be empty, stop inside a block or cross a block
      // boundary. An empty input skips the loop and is finalized without any update.
      const std::size_t piece = std::min<std::size_t>(random() % 90, input.size() - at);
      md5.update(input.data() + at, piece);
      at += piece;
    }
    md5.finalize();
    ASSERT_EQ(md5.hex_digest(), openssl_md5_hex(input)) << input.size() << " bytes";
  }
}

TEST(MD5, RawDigestHoldsTheSixteenBytesOfTheHexDigest) {
  const auto raw = md5_raw("abc");
  ASSERT_EQ(raw.size(), 16u);
  // The first and last bytes match the ends of the hex digest of "abc", 90 and 72, which shows
  // that the byte order is kept.
  EXPECT_EQ(raw[0], 0x90);
  EXPECT_EQ(raw[15], 0x72);
}

TEST(MD5, MisuseIsReportedOnStandardErrorAndIgnored) {
  MD5 early;
  ::testing::internal::CaptureStderr();
  // Reading too early yields an empty result from both forms, and each call writes its own
  // message.
  EXPECT_TRUE(early.raw_digest().empty());
  EXPECT_EQ(early.hex_digest(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "MD5::raw_digest:  Can't get digest if you haven't finalized the digest!\n"
            "MD5::hex_digest:  Can't get digest if you haven't finalized the digest!\n");

  MD5 done;
  done.update("abc");
  done.finalize();
  ::testing::internal::CaptureStderr();
  // Repeated on purpose: each late update is reported again, and the digest checked at the end is
  // still that of "abc" alone.
  done.update("more");
  done.update("more");
  done.finalize();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "MD5::update:  Can't update a finalized digest!\n"
            "MD5::update:  Can't update a finalized digest!\n"
            "MD5::finalize:  Already finalized this digest!\n");
  EXPECT_EQ(done.hex_digest(), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace plenwick

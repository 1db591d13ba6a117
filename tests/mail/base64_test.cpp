/*
 * Checks to_base64 and from_base64 against fixed vectors, against OpenSSL's encoder and against
 * each other, and pins down where decoding stops on text that is not clean base64.
 */
#include "mail/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace plenwick {
namespace {

std::string openssl_base64(const std::string& bytes) {
  // Each started group of three bytes gives four characters, plus one for the NUL that
  // EVP_EncodeBlock appends: 4 bytes need 4 * 2 + 1 = 9. The returned length leaves the NUL out.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int length = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(length));
}

TEST(Base64, Rfc4648VectorsBothWays) {
  struct Case { const char* bytes; const char* text; };
  const Case cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_base64(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(from_base64(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, FiftyFourBytesMakeOneLineOfSeventyTwo) {
  // 54 bytes are 18 groups of three, and 18 * 4 = 72 without any padding.
  EXPECT_EQ(to_base64(std::string(54, '\xff')).size(), 72u);
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet) {
  struct Case { const char* what; std::string text; std::string bytes; };
  // What was read before the stop still counts in whole bytes: two leftover characters carry 12
  // bits and give one byte, three carry 18 and give two, and one carries 6 and gives none.
  const Case cases[] = {
      {"challenge with trailing CR LF", "Zm9vYmFy\r\n", "foobar"},
      {"padded text with CR LF", "Zm8=\r\n", "fo"},
      {"character outside the alphabet", "Zm9v*mFy", "foo"},
      {"space inside a group", "Zm9 vYmFy", "fo"},
      {"two leftover characters", "Zm9vYg", "foob"},
      {"three leftover characters", "Zm9vYmE", "fooba"},
      {"one leftover character", "Zm9vY", "foo"},
      {"URL-safe alphabet is not base64", "-_-_", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(from_base64(c.text), c.bytes) << c.what;
}

TEST(Base64, RandomBytesMatchOpenSslAndRoundTrip) {
  // The fixed seed repeats the same inputs on each run; lengths from 0 to 199 cover all three
  // padding cases.
  std::mt19937 random(4648);
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 200, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string text = to_base64(bytes);
    ASSERT_EQ(text, openssl_base64(bytes)) << bytes.size() << " bytes";
    ASSERT_EQ(from_base64(text), bytes) << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace plenwick

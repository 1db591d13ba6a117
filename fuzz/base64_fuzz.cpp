// Base64: decoding any text never fails and never gives more than three bytes
// per four characters; encoded bytes decode back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string decoded = plenwick::from_base64(bytes);
  if (decoded.size() > size / 4 * 3 + 2) {
    std::fprintf(stderr, "%zu characters decoded to %zu bytes\n", size, decoded.size());
    std::abort();
  }

  const std::string encoded = plenwick::to_base64(bytes);
  if (encoded.size() != (size + 2) / 3 * 4 ||
      encoded.find_first_not_of(std::string(plenwick::base64_alphabet) + "=") != std::string::npos) {
    std::fprintf(stderr, "encoding of %zu bytes is malformed: %s\n", size, encoded.c_str());
    std::abort();
  }
  if (plenwick::from_base64(encoded) != bytes) {
    std::fprintf(stderr, "%zu bytes do not decode back from %s\n", size, encoded.c_str());
    std::abort();
  }
  return 0;
}

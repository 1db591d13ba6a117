// The support mail settings parser on any text: it either gives settings with
// all provider rows or says what is wrong.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/support/support_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto settings = plenwick::support::parse_support_settings(text, error);
  if (!settings && error.empty()) {
    std::fprintf(stderr, "settings refused without a reason\n");
    std::abort();
  }
  if (settings && settings->providers.size() != plenwick::support::provider_row_count) {
    std::fprintf(stderr, "settings accepted with %zu provider rows\n", settings->providers.size());
    std::abort();
  }
  return 0;
}

// The support mail settings parser on any text: it either gives settings with
// all provider rows, a token_command whenever a row logs in with a token, and
// a pinned login mechanism only where it is one the client knows for the
// row's secret, or says what is wrong.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mail/support_core/support_settings.h"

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
  if (settings && settings->token_command.empty()) {
    for (const auto& row : settings->providers) {
      if (row.login == plenwick::support::ProviderLogin::token) {
        std::fprintf(stderr, "a token row accepted without token_command\n");
        std::abort();
      }
    }
  }
  if (settings) {
    for (const auto& row : settings->providers) {
      if (row.mechanism.empty()) continue;
      const bool token = row.login == plenwick::support::ProviderLogin::token;
      const auto& known = token ? std::vector<std::string_view>(plenwick::smtp_token_mechanisms.begin(),
                                                                plenwick::smtp_token_mechanisms.end())
                                : std::vector<std::string_view>(plenwick::smtp_password_mechanisms.begin(),
                                                                plenwick::smtp_password_mechanisms.end());
      if (std::find(known.begin(), known.end(), row.mechanism) == known.end()) {
        std::fprintf(stderr, "a row pins \"%s\", which is no %s mechanism\n", row.mechanism.c_str(),
                     token ? "token" : "password");
        std::abort();
      }
    }
  }
  return 0;
}

// The SMTP reply reader on whatever a server may send: the first byte is the
// length of a keyword to look for (taken from the end), the rest the reply.
// A reply is complete with a code of three digits, and bytes arriving after
// the complete reply do not change that code. Every extension and mechanism
// that the capabilities of an EHLO reply hold is one the keyword search
// finds in it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "mail/smtp_reply.h"

namespace {
using plenwick::smtp_detail::Capabilities;
using plenwick::smtp_detail::complete_reply_code;
using plenwick::smtp_detail::has_keyword;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t keyword_length = std::min<std::size_t>(data[0] % 16, size - 1);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view text = input.substr(0, input.size() - keyword_length);
  const std::string_view keyword = input.substr(input.size() - keyword_length);

  const std::optional<int> code = complete_reply_code(text);
  if (code && (*code < 0 || *code > 999)) {
    std::fprintf(stderr, "reply code %d is not three digits\n", *code);
    std::abort();
  }
  if (code) {
    const std::string longer = std::string(text) + "250 more\r\n";
    if (complete_reply_code(longer) != code) {
      std::fprintf(stderr, "bytes after a complete reply changed its code %d\n", *code);
      std::abort();
    }
  }
  (void)has_keyword(text, keyword);

  const Capabilities capabilities = Capabilities::from_ehlo_reply(text);
  for (const auto* names : {&capabilities.extensions(), &capabilities.mechanisms()}) {
    for (const std::string& name : *names) {
      if (name.empty() || !has_keyword(text, name)) {
        std::fprintf(stderr, "capability \"%s\" is not a keyword of the reply\n", name.c_str());
        std::abort();
      }
    }
  }
  if (!capabilities.mechanisms().empty() && !capabilities.offers("AUTH")) {
    std::fprintf(stderr, "mechanisms without AUTH\n");
    std::abort();
  }
  return 0;
}

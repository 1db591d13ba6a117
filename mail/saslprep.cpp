#include "mail/saslprep.h"

#include "base/text_codec.h"

#include <glib.h>
#include <openssl/crypto.h>

#include <cstring>

namespace plenwick {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

bool in(const Range* ranges, std::size_t count, char32_t c) {
  for (std::size_t i = 0; i < count; ++i)
    if (c >= ranges[i].first && c <= ranges[i].last) return true;
  return false;
}

template <std::size_t N>
bool in(const Range (&ranges)[N], char32_t c) {
  return in(ranges, N, c);
}

// RFC 3454 B.1: commonly mapped to nothing.
constexpr Range mapped_to_nothing[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x1806, 0x1806}, {0x180B, 0x180D},
    {0x200B, 0x200D}, {0x2060, 0x2060}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
};

// RFC 3454 C.1.2: non-ASCII space characters.
constexpr Range non_ascii_spaces[] = {
    {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200B}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

// RFC 3454 C.2.1 and C.2.2: control characters.
constexpr Range control_characters[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x180E, 0x180E},
    {0x200C, 0x200D}, {0x2028, 0x2029}, {0x2060, 0x2063}, {0x206A, 0x206F}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFC}, {0x1D173, 0x1D17A},
};

// RFC 3454 C.3: private use.
constexpr Range private_use[] = {{0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD}};

// RFC 3454 C.6 to C.9: not for plain text, not canonical, changing the
// display, tagging.
constexpr Range formatting_characters[] = {
    {0xFFF9, 0xFFFD}, {0x2FF0, 0x2FFB}, {0x0340, 0x0341}, {0x200E, 0x200F},
    {0x202A, 0x202E}, {0x206A, 0x206F}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

// RFC 3454 C.4 and C.5: non-characters and surrogates.
bool is_not_a_character(char32_t c) {
  return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE || (c >= 0xD800 && c <= 0xDFFF);
}

// Text that holds parts of a secret: wiped before it goes.
class Wiped {
 public:
  ~Wiped() { wipe(); }
  std::u32string characters;
  void wipe() {
    OPENSSL_cleanse(characters.data(), characters.size() * sizeof(char32_t));
    characters.clear();
  }
};

// Strict UTF-8 as code points: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool decode_utf8(std::string_view text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    if (!decode_utf8_at(text, pos, c)) return false;
    out.push_back(c);
  }
  return true;
}

void wipe(std::string& text) {
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Unicode NFKC of valid UTF-8, through GLib; the copy GLib made is wiped.
std::string nfkc(const std::string& utf8) {
  gchar* normal = g_utf8_normalize(utf8.data(), static_cast<gssize>(utf8.size()), G_NORMALIZE_NFKC);
  if (!normal) return {};
  const std::size_t length = std::strlen(normal);
  std::string result(normal, length);
  OPENSSL_cleanse(normal, length);
  g_free(normal);
  return result;
}

const char* prohibited_kind(char32_t c) {
  if (in(non_ascii_spaces, c)) return "a space that is not U+0020";
  if (in(control_characters, c)) return "a control character";
  if (in(private_use, c)) return "a private-use character";
  if (is_not_a_character(c)) return "a code point that is not a character";
  if (in(formatting_characters, c)) return "a formatting or tagging character";
  return nullptr;
}

}  // namespace

std::optional<std::string> saslprep(std::string_view utf8, std::string& problem) {
  Wiped text;
  if (!decode_utf8(utf8, text.characters)) {
    problem = "is not valid UTF-8";
    return std::nullopt;
  }

  std::string mapped;
  mapped.reserve(utf8.size());
  for (const char32_t c : text.characters) {
    if (in(mapped_to_nothing, c)) continue;
    append_narrowed(mapped, in(non_ascii_spaces, c) ? U' ' : c);
  }
  std::string normal = nfkc(mapped);
  wipe(mapped);

  if (!decode_utf8(normal, text.characters)) {
    wipe(normal);
    problem = "cannot be normalised";
    return std::nullopt;
  }
  for (const char32_t c : text.characters) {
    if (const char* kind = prohibited_kind(c)) {
      wipe(normal);
      problem = std::string("holds ") + kind;
      return std::nullopt;
    }
  }
  if (normal.empty()) {
    problem = "is empty once prepared";
    return std::nullopt;
  }
  return normal;
}

}  // namespace plenwick

// One line of a settings file keeps any bytes: the escapes and their reading.
#include "base/escaped_line.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text_codec.h"

namespace plenwick {
namespace {

TEST(EscapedLine, AnyBytesComeBackAndTheLineIsUtf8Text) {
  const struct {
    std::string bytes;
    std::string line;
  } cases[] = {
      {"", ""},
      {"/home/me/plan.schl", "/home/me/plan.schl"},
      {"a\\b", "a\\\\b"},
      {"two\nlines", "two\\nlines"},
      {"cr\r", "cr\\x0d"},
      {"tab\there", "tab\\x09here"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7F", "del\\x7f"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},            // UTF-8 stays as it is
      {"caf\xE9", "caf\\xe9"},                    // a lone Latin-1 byte
      {"\xE2\x82\xAC\xE2\x82", "\xE2\x82\xAC\\xe2\\x82"},  // a cut sequence
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},        // a surrogate is not UTF-8
      {"\\xe9", "\\\\xe9"},                        // the escape's own spelling
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_line(c.bytes), c.line) << c.line;
    EXPECT_TRUE(is_valid_utf8(escape_line(c.bytes))) << c.line;
    EXPECT_EQ(unescape_line(c.line), c.bytes) << c.line;
  }
}

TEST(EscapedLine, ABackslashOfNoEscapeIsRefused) {
  for (const char* line : {"\\", "a\\", "\\t", "\\x", "\\x4", "\\xg0", "\\x0g", "end\\x"})
    EXPECT_EQ(unescape_line(line), std::nullopt) << line;
  EXPECT_EQ(unescape_line("\\x4A\\x4a"), "JJ");
}

}  // namespace
}  // namespace plenwick

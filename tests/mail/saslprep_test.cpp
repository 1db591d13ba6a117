// SASLprep (RFC 4013) of user names and passwords: the examples of the RFC,
// the mappings, NFKC, and what is refused.
#include "mail/saslprep.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace plenwick {
namespace {

// Runs saslprep() over a table and compares both the prepared text and the reason for a refusal. A
// lone soft hyphen shows the order of the steps: it is dropped first, nothing remains, and the
// text is then refused as empty.
TEST(Saslprep, MapsNormalisesAndRefuses) {
  // In `prepared`, std::nullopt means that the text is refused, which is not the same as an empty
  // result. `problem` is a fragment of the reason.
  struct Case { const char* what; std::string text; std::optional<std::string> prepared; const char* problem; };
  // Two examples of the steps: U+00AD is dropped, so I, U+00AD, X becomes "IX"; NFKC replaces
  // compatibility characters, so the ligature U+FB01 followed by "le" becomes "file".
  const Case cases[] = {
      // RFC 4013, section 3.
      {"soft hyphen mapped to nothing", "I\u00ADX", "IX", ""},
      {"no transformation", "user", "user", ""},
      {"case preserved", "USER", "USER", ""},
      {"output is NFKC", "\u00AA", "a", ""},
      {"roman numeral nine", "\u2168", "IX", ""},
      {"control character", "\x07", std::nullopt, "a control character"},
      // Mapping.
      {"no-break space", "pass\u00A0word", "pass word", ""},
      {"ideographic space", "\u3000x", " x", ""},
      {"zero width space is removed", "a\u200Bb", "ab", ""},
      {"variation selector is removed", "a\uFE0Fb", "ab", ""},
      // Normalisation.
      {"precomposed letters stay", "p\u00E4ssw\u00F6rd", "p\u00E4ssw\u00F6rd", ""},
      {"combining marks are composed", "pa\u0308ssw", "p\u00E4ssw", ""},
      {"ligature", "\uFB01le", "file", ""},
      {"full-width letters", "\uFF30\uFF37", "PW", ""},
      // Prohibited output, and text that is no text.
      {"tab", "a\tb", std::nullopt, "a control character"},
      {"DEL", "a\x7F", std::nullopt, "a control character"},
      {"C1 control", "a\xC2\x85", std::nullopt, "a control character"},
      {"private use", "a\uE000", std::nullopt, "a private-use character"},
      {"non-character", "a\uFDD0", std::nullopt, "not a character"},
      {"left-to-right mark", "a\u200E", std::nullopt, "a formatting or tagging character"},
      {"tag character", "a\U000E0041", std::nullopt, "a formatting or tagging character"},
      {"Latin-1 byte", "p\xE4ss", std::nullopt, "not valid UTF-8"},
      {"overlong slash", "\xC0\xAF", std::nullopt, "not valid UTF-8"},
      {"encoded surrogate", "\xED\xA0\x80", std::nullopt, "not valid UTF-8"},
      {"cut short", "a\xE2\x82", std::nullopt, "not valid UTF-8"},
      {"empty", "", std::nullopt, "empty"},
      {"nothing but a soft hyphen", "\u00AD", std::nullopt, "empty"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that a reason left by one text cannot satisfy the next.
    std::string problem;
    const auto prepared = saslprep(c.text, problem);
    EXPECT_EQ(prepared, c.prepared) << c.what;
    // A substring search: a reason with more words around the fragment passes too.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
}

}  // namespace
}  // namespace plenwick

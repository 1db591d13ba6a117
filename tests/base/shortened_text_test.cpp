#include "base/shortened_text.h"

#include <gtest/gtest.h>

#include <string>

namespace plenwick {
namespace {

TEST(ShortenedText, LongLinesAndSurplusLinesEndInAnEllipsis) {
  struct Case {
    const wchar_t* text;
    std::size_t max_line, max_lines;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {L"", 4, 2, L""},
      {L"abcd", 4, 2, L"abcd"},                       // exactly as long as a line may be
      {L"abcde", 4, 2, L"abcd\u2026"},
      {L"ab\ncdefg\nh", 4, 3, L"ab\ncdef\u2026\nh"},  // only the long line is cut
      {L"a\nb\nc", 4, 2, L"a\nb\u2026"},              // a line too many
      {L"a\nb\n", 4, 2, L"a\nb\n"},                   // the closing line break is no line of its own
      {L"a\nb\nc\n", 4, 2, L"a\nb\u2026"},
      {L"abcde\nf", 4, 1, L"abcd\u2026"},              // one ellipsis for both cuts
      {L"\n\n\n", 4, 2, L"\n\u2026"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortened_text(c.text, c.max_line, c.max_lines), c.shown) << "text: " << testing::PrintToString(std::wstring(c.text));
  }
}

TEST(ShortenedText, AMegabyteLineIsCutToItsStart) {
  const std::wstring huge(1 << 20, L'x');
  const std::wstring shown = shortened_text(L"Now :\n" + huge + L"\n" + huge + L"\n", 100, 10);
  EXPECT_EQ(shown, L"Now :\n" + std::wstring(100, L'x') + L"\u2026\n" + std::wstring(100, L'x') + L"\u2026\n");
}

}  // namespace
}  // namespace plenwick

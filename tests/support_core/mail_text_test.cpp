/*
 * Checks the small conversions that text and addresses pass through on their way into a mail. Wide
 * text is turned into UTF-8 and cut to fit, while text that is UTF-8 already is passed on or
 * refused whole. Line breaks are either made uniform or flattened, and an address is tested for
 * its at sign and matched to a provider row. The functions share no state, so each test compares
 * literal inputs with literal results.
 */
#include "mail/support_core/mail_text.h"

#include <gtest/gtest.h>

namespace plenwick::support {
namespace {

TEST(NarrowForMail, EncodesUtf8) {
  struct Case {
    std::wstring input;
    std::string expected;
  };
  const Case cases[] = {
      {L"Hello", "Hello"},
      {L"caf\u00e9", "caf\xc3\xa9"},
      {L"\u0141\u00f3d\u017a", "\xc5\x81\xc3\xb3" "d\xc5\xba"},  // Łódź
      {L"\u20ac", "\xe2\x82\xac"},
      {L"a\U0001F600b", "a\xf0\x9f\x98\x80" "b"},
      {L"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(narrow_for_mail(c.input), c.expected);
}

// The limit counts bytes of UTF-8, not characters, and a cut falls back to the last whole unit
// that fits.
TEST(NarrowForMail, CutsAt1023BytesWithoutSplittingALineBreakOrACharacter) {
  EXPECT_EQ(narrow_for_mail(std::wstring(5000, L'x')), std::string(1023, 'x'));
  EXPECT_EQ(narrow_for_mail(std::wstring(1023, L'x')), std::string(1023, 'x'));
  // The CR alone would fill byte 1023 and leave its LF behind, so both are dropped.
  EXPECT_EQ(narrow_for_mail(std::wstring(1022, L'x') + L"\r\nmore"), std::string(1022, 'x'));
  EXPECT_EQ(narrow_for_mail(std::wstring(1022, L'x') + L"\U0001F600"), std::string(1022, 'x'));
  EXPECT_EQ(narrow_for_mail(std::wstring(1020, L'x') + L"\u00e9\u00e9"), std::string(1020, 'x') + "\xc3\xa9");
}

TEST(NarrowUtf8ForMail, KeepsUtf8AndRefusesMalformedOrOverlongText) {
  std::string out;
  EXPECT_TRUE(narrow_utf8_for_mail("Gr\xc3\xbc\xc3\x9f" "e", out));
  EXPECT_EQ(out, "Gr\xc3\xbc\xc3\x9f" "e");
  EXPECT_TRUE(narrow_utf8_for_mail("\xe2\x82\xac", out));  // U+20AC
  EXPECT_EQ(out, "\xe2\x82\xac");
  // In order: a lead byte without its continuation, an overlong slash, an encoded surrogate, a
  // byte UTF-8 has no use for, and a stray continuation byte.
  for (const char* bad : {"\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xff", "a\x80"}) {
    EXPECT_FALSE(narrow_utf8_for_mail(bad, out)) << bad;
    EXPECT_TRUE(out.empty());
  }
  EXPECT_TRUE(narrow_utf8_for_mail(std::string(1023, 'p'), out));
  // One byte too many is refused here, where narrow_for_mail would cut.
  EXPECT_FALSE(narrow_utf8_for_mail(std::string(1024, 'p'), out));
}

TEST(QuestionText, EveryLineBreakBecomesCrLf) {
  EXPECT_EQ(with_crlf_line_breaks(L"a\nb"), L"a\r\nb");
  EXPECT_EQ(with_crlf_line_breaks(L"a\r\nb"), L"a\r\nb");
  EXPECT_EQ(with_crlf_line_breaks(L"a\rb\n\nc"), L"a\r\nb\r\n\r\nc");
  EXPECT_EQ(with_crlf_line_breaks(L"last\n"), L"last\r\n");
  // CR and LF each become a space, hence two, so the text cannot start a header line of its own.
  EXPECT_EQ(as_single_line(L"one\r\nBcc: x"), L"one  Bcc: x");
}

TEST(MailboxAddress, NeedsAnAtSign) {
  EXPECT_TRUE(is_mailbox_address("a@b"));
  EXPECT_TRUE(is_mailbox_address("@"));
  EXPECT_FALSE(is_mailbox_address(""));
  EXPECT_FALSE(is_mailbox_address("support.example.com"));
}

TEST(ProviderChoice, FirstRowWhoseDomainFollowsAnAtSignCaseSensitive) {
  const std::vector<ProviderRow> rows = {
      {"gmail.com", "smtp.gmail.com", 465, SecurityMode::implicit_tls},
      {"outlook.com", "smtp-mail.outlook.com", 25, SecurityMode::starttls},
      {"hotmail.com", "smtp-mail.outlook.com", 587, SecurityMode::starttls},
      {"gmail.com", "second.example", 465, SecurityMode::implicit_tls},
  };
  struct Case {
    const char* address;
    std::optional<std::size_t> row;
  };
  const Case cases[] = {
      {"me@gmail.com", 0},        {"me@outlook.com", 1},   {"me@hotmail.com", 2},
      {"me@GMAIL.COM", std::nullopt}, {"me@Gmail.com", std::nullopt},
      {"gmail.com", std::nullopt},    {"me@mail.gmail.com", std::nullopt},
      {"me@gmail.community", 0},  // a substring test, as the rows are matched
  };
  for (const auto& c : cases) EXPECT_EQ(choose_provider_row(c.address, rows), c.row) << c.address;
}

}  // namespace
}  // namespace plenwick::support

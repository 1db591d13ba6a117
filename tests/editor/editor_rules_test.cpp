/*
 * Checks the text conversions and the small rules on numbers, delays, day counts, file paths and
 * task names that the editor builds on. Most tests walk a table of inputs and expected results,
 * and the limits of each rule have rows of their own. The tests share no state and use EXPECT, so
 * a failing row does not hide the ones after it.
 */
#include "editor/editor_rules.h"
#include "base/text_codec.h"

#include <gtest/gtest.h>

#include <limits>

namespace plenwick {
namespace {

TEST(NarrowText, EncodesUtf8) {
  struct Case {
    const wchar_t* text;
    std::string bytes;
  };
  const Case cases[] = {
      {L"", ""},
      {L"plain 123", "plain 123"},
      {L"Caf\u00E9", "Caf\xC3\xA9"},
      {L"\u041F\u0440\u0438\u0432\u0435\u0442", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // Привет
      {L"\u0428\u043A\u0430\u0444", "\xD0\xA8\xD0\xBA\xD0\xB0\xD1\x84"},  // Шкаф: no "(" anywhere
      {L"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},                    // 日本
      {L"tea \U0001F600", "tea \xF0\x9F\x98\x80"},
      {L"\u20AC", "\xE2\x82\xAC"},
      {L"a\u0100b", "a\xC4\x80" "b"},
      {L"x\xD800y", "x\xEF\xBF\xBDy"},  // a lone surrogate is not a character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NarrowText(c.text), c.bytes) << c.bytes;
    // Every row must survive the way back except the lone surrogate: it was encoded as EF BF BD,
    // which is U+FFFD, so the replacement character returns in its place.
    EXPECT_EQ(WidenText(c.bytes), std::wstring(c.text).find(L'\xD800') == std::wstring::npos
                                      ? std::wstring(c.text) : std::wstring(L"x\uFFFDy"));
  }
}

TEST(WidenText, ReadsBytesThatAreNotUtf8AsWindows1252) {
  const std::wstring expected_high = {
      L'\u20AC', L'\u0081', L'\u201A', L'\u0192', L'\u201E', L'\u2026', L'\u2020', L'\u2021',
      L'\u02C6', L'\u2030', L'\u0160', L'\u2039', L'\u0152', L'\u008D', L'\u017D', L'\u008F',
      L'\u0090', L'\u2018', L'\u2019', L'\u201C', L'\u201D', L'\u2022', L'\u2013', L'\u2014',
      L'\u02DC', L'\u2122', L'\u0161', L'\u203A', L'\u0153', L'\u009D', L'\u017E', L'\u0178'};
  std::string high;
  for (int b = 0x80; b <= 0x9F; ++b) high.push_back(static_cast<char>(b));
  // 0x80 to 0x9F are all continuation bytes in UTF-8. With no lead byte before them none can start
  // a sequence, so each falls back on its own.
  EXPECT_EQ(WidenText(high), expected_high);
  // Outside that range a Windows-1252 byte equals its code point, so widen_byte must return the
  // value unchanged.
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80 && b <= 0x9F) continue;
    EXPECT_EQ(widen_byte(static_cast<unsigned char>(b)), static_cast<wchar_t>(b)) << b;
  }
  // Byte by byte: valid sequences decode, the others are Windows-1252.
  EXPECT_EQ(WidenText("Caf\xE9 \xC3\xA9"), L"Caf\u00E9 \u00E9");
  EXPECT_EQ(WidenText("\xC3"), L"\u00C3");                 // cut short
  // Decoded loosely, C0 AF would give U+002F, a slash in two bytes instead of one.
  EXPECT_EQ(WidenText("\xC0\xAF"), L"\u00C0\u00AF");       // overlong
  EXPECT_EQ(WidenText("\xED\xA0\x80"), L"\u00ED\u00A0\u20AC");  // a surrogate
  EXPECT_EQ(WidenText("\xF4\x90\x80\x80"), L"\u00F4\u0090\u20AC\u20AC");  // above U+10FFFF
}

// Unlike WidenText, which decides sequence by sequence, this conversion decides once for the whole
// string.
TEST(Utf8OrWindows1252, KeepsUtf8AndConvertsAWholeNameOtherwise) {
  EXPECT_EQ(utf8_or_windows1252("Caf\xC3\xA9"), "Caf\xC3\xA9");
  EXPECT_EQ(utf8_or_windows1252("Caf\xE9"), "Caf\xC3\xA9");
  // One bad byte makes the whole name Windows-1252, the valid pair included.
  EXPECT_EQ(utf8_or_windows1252("\xC3\xA9\xE9"), "\xC3\x83\xC2\xA9\xC3\xA9");
  EXPECT_EQ(utf8_or_windows1252("\x80\x81\x8D\x8F\x90\x9D"),
            "\xE2\x82\xAC\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");  // undefined bytes: C1 controls
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
}

// The largest accepted value is 2^32 - 1; one more gives no value instead of wrapping to 0. Blanks
// around the digits are allowed, but not between them, and a sign is refused even before a valid
// number.
TEST(ReadUnsigned, AcceptsOnlyUnsigned32BitNumbers) {
  struct Case {
    const wchar_t* text;
    std::optional<uint32_t> value;
  };
  const Case cases[] = {
      {L"0", 0u},
      {L"1530", 1530u},
      {L"  45", 45u},
      {L"\t7 ", 7u},
      {L"4294967295", 4294967295u},
      {L"4294967296", std::nullopt},
      {L"99999999999999999999", std::nullopt},
      {L"", std::nullopt},
      {L"   ", std::nullopt},
      {L"-1", std::nullopt},
      {L"+1", std::nullopt},
      {L"12a", std::nullopt},
      {L"1 2", std::nullopt},
      {L"abc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_unsigned(c.text), c.value) << "text \"" << c.text << "\"";
}

// 1530 is one day (1440) plus 90 minutes, hence 1, 1, 30. A negative delay carries its sign in
// each part. Zero, the two largest values and the smallest show nothing, while 2147483645 and
// -2147483647 are still split.
TEST(ShownDelay, SplitsMinutesIntoDaysHoursAndMinutes) {
  struct Case {
    int32_t minutes;
    std::optional<Delay> shown;
  };
  const Case cases[] = {
      {1530, Delay{1, 1, 30}},
      {45, Delay{0, 0, 45}},
      {3240, Delay{2, 6, 0}},
      {1440, Delay{1, 0, 0}},
      {-1530, Delay{-1, -1, -30}},  // truncation toward zero
      {-45, Delay{0, 0, -45}},
      {2147483645, Delay{1491308, 2, 5}},
      {-2147483647, Delay{-1491308, -2, -7}},
      {0, std::nullopt},
      {2147483646, std::nullopt},
      {2147483647, std::nullopt},
      {std::numeric_limits<int32_t>::min(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_delay(c.minutes), c.shown) << c.minutes;
}

// Hours and minutes may exceed 23 and 59: 1 day and 30 hours is 1440 + 1800 = 3240. The total must
// fit in int32_t: 1491308 days are 2147483520 minutes, so 2 hours 7 minutes reach the maximum
// exactly and one minute more gives no value. Unlike in shown_delay, zero is a valid result.
TEST(DelayMinutes, SumsDaysHoursAndMinutes) {
  struct Case {
    uint32_t days, hours, minutes;
    std::optional<int32_t> total;
  };
  const Case cases[] = {
      {0, 0, 45, 45},
      {1, 30, 0, 3240},
      {1, 1, 30, 1530},
      {0, 0, 90, 90},
      {0, 0, 0, 0},
      {1491308, 2, 7, 2147483647},
      {1491308, 2, 8, std::nullopt},
      {1491309, 0, 0, std::nullopt},
      {0, 0, 4294967295u, std::nullopt},
      {4294967295u, 4294967295u, 4294967295u, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(delay_minutes(c.days, c.hours, c.minutes), c.total) << c.days << " " << c.hours << " " << c.minutes;
}

// The comparison is exact, so the double space in the singular text and the space at the end of
// both forms count.
TEST(YearDaysMessage, SingularUpToOneDayPluralAbove) {
  EXPECT_EQ(year_days_message(2), L"Number of days upto now are 2 days ");
  EXPECT_EQ(year_days_message(700), L"Number of days upto now are 700 days ");
  EXPECT_EQ(year_days_message(1), L"Number of day  upto now is 1 day ");
  EXPECT_EQ(year_days_message(0), L"Number of day  upto now is 0 day ");
  EXPECT_EQ(year_days_message(-1), L"Number of day  upto now is -1 day ");
}

TEST(WholeDays, TruncatesTowardZero) {
  EXPECT_EQ(whole_days(2879.0), 1);
  EXPECT_EQ(whole_days(2880.0), 2);
  EXPECT_EQ(whole_days(-1440.0), -1);
  // Rounding down would give -1 here; cutting off the fraction gives 0.
  EXPECT_EQ(whole_days(-1439.0), 0);
}

TEST(ScheduleExtension, IsExactlySchlAfterTheLastDotOfTheFileName) {
  struct Case {
    const wchar_t* path;
    bool accepted;
  };
  const Case cases[] = {
      {L"/home/ann/plan.schl", true},
      {L"/home/ann/plan.txt", false},
      {L"/home/ann/plan.SCHL", false},
      {L"/home/ann/plan.schl.txt", false},
      {L"/home/ann/plan.txt.schl", true},
      {L"/home/ann/plan", false},
      {L"/home/ann.schl/plan", false},
      {L"/home/ann/plan.", false},
      {L"/home/ann/plan.schl ", false},
      {L"", false},
  };
  // The match is case-sensitive, and a dot in a folder name does not count.
  for (const Case& c : cases) EXPECT_EQ(has_schedule_extension(c.path), c.accepted) << c.path;
}

// A saved schedule writes tasks as Wash(0,0) and links as (Wash,Dry)={90}, so these characters
// inside a name would break up its line. An equals sign is accepted, and so is an empty name, as
// only the characters are judged here.
TEST(NameCanBeSaved, RefusesTheFileSeparatorsAndLineBreaksAsTyped) {
  for (const wchar_t* bad : {L"a(b", L"a)b", L"a,b", L"{a", L"a}", L"a\nb", L"a\r"})
    EXPECT_FALSE(name_can_be_saved(bad));
  // Letters whose low byte is a separator are letters: \u0428 (Ш) ends in 0x28.
  for (const wchar_t* good : {L"", L"Lunch", L" spaced name ", L"a=b", L"50% [x]", L"Caf\u00E9", L"\u0428\u043A\u0430\u0444",
                              L"\u0129\u0128", L"\u65E5\u672C", L"tea \U0001F600"})
    EXPECT_TRUE(name_can_be_saved(good));
}

}  // namespace
}  // namespace plenwick

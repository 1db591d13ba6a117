#include "editor/editor_rules.h"
#include "model/text_codec.h"

#include <gtest/gtest.h>

#include <limits>

namespace plenwick {
namespace {

TEST(NarrowText, KeepsTheLowEightBitsOfEveryCodeUnit) {
  EXPECT_EQ(NarrowText(L"Caf\u00E9"), std::string("Caf\xE9"));
  EXPECT_EQ(NarrowText(L"\u1EA1"), std::string("\xA1"));
  EXPECT_EQ(NarrowText(L"\u20AC"), std::string("\xAC"));  // no code page towards the model
  EXPECT_EQ(NarrowText(L"\u0128"), std::string("("));
  EXPECT_EQ(NarrowText(L"a\u0100b"), std::string("a\0b", 3));
  EXPECT_EQ(NarrowText(L""), std::string());
}

TEST(NarrowText, CountsACharacterOutsideTheBmpAsTwoCodeUnits) {
  // U+1F600 is D83D DE00 in UTF-16.
  EXPECT_EQ(NarrowText(L"x\U0001F600"), std::string("x\x3D\x00", 3));
}

TEST(WidenText, ReadsBytesAsWindows1252) {
  const std::wstring expected_high = {
      L'\u20AC', L'\u0081', L'\u201A', L'\u0192', L'\u201E', L'\u2026', L'\u2020', L'\u2021',
      L'\u02C6', L'\u2030', L'\u0160', L'\u2039', L'\u0152', L'\u008D', L'\u017D', L'\u008F',
      L'\u0090', L'\u2018', L'\u2019', L'\u201C', L'\u201D', L'\u2022', L'\u2013', L'\u2014',
      L'\u02DC', L'\u2122', L'\u0161', L'\u203A', L'\u0153', L'\u009D', L'\u017E', L'\u0178'};
  std::string high;
  for (int b = 0x80; b <= 0x9F; ++b) high.push_back(static_cast<char>(b));
  EXPECT_EQ(WidenText(high), expected_high);
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80 && b <= 0x9F) continue;
    EXPECT_EQ(widen_byte(static_cast<unsigned char>(b)), static_cast<wchar_t>(b)) << b;
  }
}

TEST(WidenText, CafeRoundTrips) {
  const std::string stored = NarrowText(L"Caf\u00E9");
  EXPECT_EQ(stored, std::string("\x43\x61\x66\xE9"));
  EXPECT_EQ(WidenText(stored), L"Caf\u00E9");
}

TEST(NarrowsUnchanged, OnlyLatin1Survives) {
  EXPECT_TRUE(narrows_unchanged(L"/home/ann/Caf\u00E9.schl"));
  EXPECT_FALSE(narrows_unchanged(L"/home/ann/\u043F\u043B\u0430\u043D.schl"));
}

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
  for (const Case& c : cases) EXPECT_EQ(has_schedule_extension(c.path), c.accepted) << c.path;
}

TEST(NameCanBeSaved, RefusesTheFileSeparatorsAndLineBreaks) {
  for (const char* bad : {"a(b", "a)b", "a,b", "{a", "a}", "a\nb", "a\r"}) EXPECT_FALSE(name_can_be_saved(bad)) << bad;
  for (const char* good : {"", "Lunch", " spaced name ", "a=b", "50% [x]", "Caf\xE9"})
    EXPECT_TRUE(name_can_be_saved(good)) << good;
}

}  // namespace
}  // namespace plenwick

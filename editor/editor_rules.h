// The rules of the schedule editor that do not depend on any window: reading
// the number boxes, splitting a link's minutes into days, hours and minutes,
// the beginning-year message, the file extension "Save" accepts and the
// characters a task name may not hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plenwick {

// A box holding, after any leading blanks, an unsigned decimal number that
// fits 32 bits (trailing blanks allowed). Empty boxes, signs and other
// characters are not valid.
std::optional<uint32_t> read_unsigned(std::wstring_view text);

// A link's delay as the editor shows it.
struct Delay {
  int32_t days = 0;
  int32_t hours = 0;
  int32_t minutes = 0;
  bool operator==(const Delay&) const = default;
};

// The delay the boxes show for a link of these minutes, or nullopt for the
// values that are shown as no link at all (0, 2147483646, 2147483647 and
// -2147483648). Divisions truncate toward zero.
std::optional<Delay> shown_delay(int32_t minutes);

// (days * 24 + hours) * 60 + minutes, or nullopt when the total does not fit
// a signed 32-bit integer.
std::optional<int32_t> delay_minutes(uint32_t days, uint32_t hours, uint32_t minutes);

// The message for the days the minute clock counts from the beginning year.
std::wstring year_days_message(long long days);

// Whole days of a minute clock reading, truncated toward zero.
long long whole_days(double minutes);

// The text after the last dot of the path's file name; empty when the name
// has no dot.
std::wstring file_extension(std::wstring_view path);

// True when the extension is exactly "schl".
bool has_schedule_extension(std::wstring_view path);

// The characters a task name may not contain, since the schedule file could
// not read such a name back: "(", ")", ",", "{", "}" and line breaks.
inline constexpr std::wstring_view forbidden_name_characters = L"(),{}\r\n";

// True when the name as the user typed it holds none of the characters above.
bool name_can_be_saved(std::wstring_view name);

}  // namespace plenwick

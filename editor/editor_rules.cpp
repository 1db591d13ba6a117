/*
 * Turns typed text into checked numbers and names, and minute counts into what the boxes and
 * messages show. The functions keep no shared state, and the number conversions that refuse input
 * return nullopt instead of a clamped value.
 */
#include "editor/editor_rules.h"

#include <cmath>
#include <limits>

namespace plenwick {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::optional<uint32_t> read_unsigned(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
    value = value * 10 + static_cast<uint64_t>(text[i] - L'0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  while (i < text.size() && is_blank(text[i])) ++i;
  // In "12 3" the scan stops at the 3, short of the end, so the text is refused.
  if (digits == 0 || i != text.size()) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<Delay> shown_delay(int32_t minutes) {
  if (minutes == 0 || minutes == 2147483646 || minutes == 2147483647 ||
      minutes == std::numeric_limits<int32_t>::min())
    return std::nullopt;
  // The parts share the sign of the whole: -1500 gives -1 day, -1 hour and 0 minutes.
  return Delay{minutes / 1440, (minutes % 1440) / 60, (minutes % 1440) % 60};
}

std::optional<int32_t> delay_minutes(uint32_t days, uint32_t hours, uint32_t minutes) {
  // Each part is below 2^32, so the sum stays far inside 64 bits.
  const uint64_t total = (uint64_t{days} * 24 + hours) * 60 + minutes;
  // The largest delay accepted is 1491308 days, 2 hours and 7 minutes.
  if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return static_cast<int32_t>(total);
}

long long whole_days(double minutes) { return static_cast<long long>(std::trunc(minutes / 1440.0)); }

std::wstring year_days_message(long long days) {
  const std::wstring number = std::to_wstring(days);
  // Zero and negative counts take the singular wording too.
  if (days > 1) return L"Number of days upto now are " + number + L" days ";
  return L"Number of day  upto now is " + number + L" day ";
}

std::wstring file_extension(std::wstring_view path) {
  const size_t slash = path.rfind(L'/');
  // Cutting at the last slash first keeps a folder's dot from counting: "a.b/c" has no extension.
  const std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(L'.');
  if (dot == std::wstring_view::npos) return {};
  return std::wstring(name.substr(dot + 1));
}

// The comparison is case-sensitive, so "plan.SCHL" does not match.
bool has_schedule_extension(std::wstring_view path) { return file_extension(path) == L"schl"; }

bool name_can_be_saved(std::wstring_view name) {
  return name.find_first_of(forbidden_name_characters) == std::wstring_view::npos;
}

}  // namespace plenwick

/*
 * Sorts a schedule's tasks by status into one text per category and readies those texts for
 * display. The lists are collected first, each is then joined to its heading, and line breaks are
 * made single as a last step. No state is kept between calls.
 */
#include "app/announcement_composition.h"

#include "base/text_codec.h"

namespace plenwick {

bool in_category(Category category, double status) {
  switch (category) {
    case Category::now: return status < 1.0;
    case Category::past: return meaning_of(status) == StatusMeaning::past;
    case Category::may_going_on: return meaning_of(status) == StatusMeaning::may_going_on;
    case Category::going_on: return meaning_of(status) == StatusMeaning::going_on;
  }
  return false;
}

const wchar_t* category_heading(Category category) {
  switch (category) {
    case Category::now: return L" Now :\n";
    case Category::past: return L" In the past :\n";
    case Category::may_going_on: return L" May going on :\n";
    case Category::going_on: return L" Going on now :\n\r";
  }
  return L"";
}

CategoryLists collect_categories(const ScheduleMap& schedule,
                                 const std::function<bool(Category)>& flag_set) {
  CategoryLists lists;
  // Held for the whole walk, so flag_set runs under the schedule's lock too.
  auto guard = schedule.lock();
  for (const BasicElement* task = schedule.tasks.first; task; task = task->next) {
    // Read once, so every category tests the same value even if the status changes meanwhile.
    const double status = task->status.load();
    for (Category category : all_categories) {
      if (flag_set(category) && in_category(category, status)) {
        std::wstring& list = lists[index_of(category)];
        list += WidenText(task->name_ref());
        list += L"\n\r";
        // A task is listed once at most; one that passes no test with its flag set is left out.
        break;
      }
    }
  }
  return lists;
}

std::wstring announcement_text(Category category, const std::wstring& list) {
  return category_heading(category) + list;
}

std::wstring with_single_line_breaks(const std::wstring& text) {
  std::wstring shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\n' || c == L'\r') {
      // Two different break characters form a pair, two equal ones do not: "\n\r\n\r" gives two
      // breaks, and so does "\n\n".
      const bool pair = i + 1 < text.size() && text[i + 1] != c && (text[i + 1] == L'\n' || text[i + 1] == L'\r');
      if (c == L'\n' || pair) {
        shown += L'\n';
        if (pair) ++i;
        continue;
      }
    }
    shown += c;
  }
  return shown;
}

}  // namespace plenwick

// What the announcement thread announces: the four categories of tasks, the
// test each applies to a task's status, and the window text per category.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "model/schedule.h"

namespace plenwick {

// In the order in which they are tested and shown.
enum class Category { now = 0, past = 1, may_going_on = 2, going_on = 3 };
inline constexpr std::array<Category, 4> all_categories = {Category::now, Category::past,
                                                        Category::may_going_on, Category::going_on};
inline constexpr size_t index_of(Category c) { return static_cast<size_t>(c); }

// Whether a task of this status belongs to the category: now is any status
// below 1; the other three are their exact status codes.
bool in_category(Category category, double status);

// The text an announcement window of this category begins with.
const wchar_t* category_heading(Category category);

// Per category, the names of the selected tasks, each followed by "\n\r";
// empty when the category's flag is off or no task matches.
using CategoryLists = std::array<std::wstring, 4>;

// Walks the schedule's tasks in list order, reading `flag_set` afresh for
// every task, and collects each task into the first category whose flag is
// set and whose test its status passes.
CategoryLists collect_categories(const ScheduleMap& schedule,
                                 const std::function<bool(Category)>& flag_set);

// The window text: the category's heading followed by its list.
std::wstring announcement_text(Category category, const std::wstring& list);

// The text as the window's box shows it: each "\n\r", "\r\n" or "\n" is one
// line break (the toolkit would draw "\n\r" as two). A lone "\r" is kept.
std::wstring with_single_line_breaks(const std::wstring& text);

}  // namespace plenwick

/*
 * Works out from a dialog table's coordinates in what order its controls are read and what name
 * each goes by. reading_order starts with the controls outside any group box; append_in_order
 * sorts them in rows and, where it meets a group box, puts the box's contents in its place by
 * calling itself. accessible_name tries the table's listed names, then for a field the label that
 * visible_label finds. Both paths rest on group_of, which compares addresses, so a control passed
 * in must be an element of the same table. No state is kept between calls.
 */
#include "ui/reading_order.h"

#include <algorithm>

namespace plenwick::ui {
namespace {

using resources::ControlKind;
using resources::ControlTemplate;
using resources::DialogTemplate;

// A combo box's height in a table includes its drop-down list; on the
// screen it is one line high.
constexpr int combo_field_height = 14;

int top(const ControlTemplate& c) { return c.y; }
// A combo box at y 20 with cy 80 ends at 34 here, not at 100; otherwise the controls below it
// would fall into its row.
int bottom(const ControlTemplate& c) {
  return c.y + (c.kind == ControlKind::combo_box ? std::min(c.cy, combo_field_height) : c.cy);
}
int left(const ControlTemplate& c) { return c.x; }
int right(const ControlTemplate& c) { return c.x + c.cx; }

// Tests the middle of `c`, so a control that sticks out over the frame still belongs to the box. A
// middle exactly on the right or bottom edge is outside.
bool encloses(const ControlTemplate& box, const ControlTemplate& c) {
  const int cx = c.x + c.cx / 2, cy = c.y + (bottom(c) - c.y) / 2;
  return cx >= left(box) && cx < right(box) && cy >= top(box) && cy < box.y + box.cy;
}

}  // namespace

const ControlTemplate* group_of(const DialogTemplate& table, const ControlTemplate& c) {
  const ControlTemplate* inner = nullptr;
  for (const ControlTemplate& box : table.controls) {
    if (box.kind != ControlKind::group_box || &box == &c || !encloses(box, c)) continue;
    // The smallest area wins, which picks the inner one of nested boxes; of two equal ones the
    // first in the table stays.
    if (inner == nullptr || box.cx * box.cy < inner->cx * inner->cy) inner = &box;
  }
  return inner;
}

namespace {

// Orders `items` in rows, top to bottom, each row left to right.
void sort_in_rows(std::vector<const ControlTemplate*>& items) {
  std::stable_sort(items.begin(), items.end(), [](auto* a, auto* b) {
    return top(*a) != top(*b) ? top(*a) < top(*b) : left(*a) < left(*b);
  });
  // The first control alone sets the depth of a row: when it runs from 10 to 24, one that starts
  // at 12 joins it, however tall, and one that starts at 24 opens the next row.
  for (auto row = items.begin(); row != items.end();) {
    const int row_bottom = bottom(**row);
    auto end = std::find_if(row, items.end(), [&](auto* c) { return top(*c) >= row_bottom; });
    std::stable_sort(row, end, [](auto* a, auto* b) { return left(*a) < left(*b); });
    row = end;
  }
}

void append_in_order(const DialogTemplate& table, const ControlTemplate* group,
                     std::vector<const ControlTemplate*>& out) {
  std::vector<const ControlTemplate*> items;
  for (const ControlTemplate& c : table.controls) {
    if (group_of(table, c) == group) items.push_back(&c);
  }
  sort_in_rows(items);
  for (const ControlTemplate* c : items) {
    if (c->kind == ControlKind::group_box) {
      append_in_order(table, c, out);
    } else {
      out.push_back(c);
    }
  }
}

// The ranges are half open: 10 to 20 and 20 to 30 touch but do not overlap.
bool overlaps(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

bool is_control(const ControlTemplate& c) {
  return c.kind != ControlKind::static_text && c.kind != ControlKind::group_box;
}

}  // namespace

bool is_field(const ControlTemplate& c) {
  switch (c.kind) {
    case ControlKind::edit:
    case ControlKind::combo_box:
    case ControlKind::list_box:
    case ControlKind::progress_bar:
      return true;
    default:
      return false;
  }
}

// The pointers lead into table.controls, so they hold only while the table lives unchanged.
std::vector<const ControlTemplate*> reading_order(const DialogTemplate& table) {
  std::vector<const ControlTemplate*> out;
  append_in_order(table, nullptr, out);
  return out;
}

const ControlTemplate* visible_label(const DialogTemplate& table, const ControlTemplate& field) {
  constexpr int slack = 2;     // labels may touch or overlap their field a little
  constexpr int reach = 40;    // how far a label may stand from its field
  const ControlTemplate* group = group_of(table, field);
  const ControlTemplate* beside = nullptr;
  const ControlTemplate* above = nullptr;
  for (const ControlTemplate& c : table.controls) {
    if (c.kind != ControlKind::static_text || group_of(table, c) != group) continue;
    if (c.styles & resources::style::hidden) continue;
    if (overlaps(top(c), bottom(c), top(field), bottom(field)) && right(c) <= left(field) + slack &&
        left(field) - right(c) <= reach) {
      // With the field at x 60, labels that end at 30 and at 55 both qualify, and the one ending
      // at 55 wins.
      if (beside == nullptr || right(c) > right(*beside)) beside = &c;
    } else if (bottom(c) <= top(field) + slack && top(field) - bottom(c) <= reach &&
               overlaps(left(c), right(c), left(field), right(field))) {
      if (above == nullptr || bottom(c) > bottom(*above)) above = &c;
    }
  }
  if (beside != nullptr) return beside;
  if (above == nullptr) return nullptr;
  // Nothing stands between the label and the field.
  for (const ControlTemplate& c : table.controls) {
    // Other static texts and group boxes may stand in between; they do not part a label from its
    // field.
    if (&c == &field || !is_control(c)) continue;
    if (top(c) >= bottom(*above) && bottom(c) <= top(field) + slack &&
        overlaps(left(c), right(c), left(field), right(field))) {
      return nullptr;
    }
  }
  return above;
}

// "&Save && close: " becomes "Save & close": a single mark is skipped and the letter after it is
// copied in the next round.
std::wstring spoken_text(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == L'&') {
      out += L'&';
      ++i;
    }
  }
  while (!out.empty() && (out.back() == L':' || out.back() == L' ' || out.back() == L'\t')) out.pop_back();
  const auto first = out.find_first_not_of(L" \t");
  return first == std::wstring::npos ? std::wstring() : out.substr(first);
}

std::wstring accessible_name(const DialogTemplate& table, const ControlTemplate& control) {
  for (const resources::ControlName& n : table.names) {
    // A listed name is returned as written, without spoken_text, and wins even when it is empty.
    if (n.id == control.id && control.id != resources::no_id) return n.name;
  }
  // A field without a label gets an empty name; its own text does not stand in for it.
  if (!is_field(control)) return spoken_text(control.text);
  const ControlTemplate* label = visible_label(table, control);
  return label != nullptr ? spoken_text(label->text) : std::wstring();
}

}  // namespace plenwick::ui

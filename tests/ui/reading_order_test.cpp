// The order the eye reads each dialog in, and the label it finds beside each
// field, on the program's own tables.
#include "ui/reading_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/support_form_table.h"
#include "resources/configuration_page_table.h"
#include "resources/main_window_table.h"
#include "resources/task_list_table.h"
#include "resources/schedule_editor_table.h"

namespace plenwick::ui {
namespace {

using resources::ControlKind;
using resources::DialogTemplate;

// The accessible names of the table's controls that take the keyboard, in
// reading order; the support form hides the fields of its account (1000 to
// 1006 but the subject, 1005).
std::vector<std::wstring> tab_stops(const DialogTemplate& table) {
  std::vector<std::wstring> names;
  for (const auto* c : reading_order(table)) {
    if (c->kind == ControlKind::static_text || (c->styles & resources::style::hidden)) continue;
    if (table.id == resources::dialog102::id && c->id >= 1000 && c->id <= 1006 &&
        c->id != resources::dialog102::subject) {
      continue;
    }
    names.push_back(accessible_name(table, *c));
  }
  return names;
}

struct OrderCase {
  const char* dialog;
  const DialogTemplate& (*table)();
  std::vector<std::wstring> expected;
};

TEST(ReadingOrder, TabStopsFollowTheRowsAndGroupBoxesTheEyeSees) {
  const OrderCase cases[] = {
      {"editor", resources::dialog_132,
       {L"First Task", L"Next Task", L"Day", L"Hour", L"Minute", L"Link", L"Beginning year", L"Tasks",
        L"Task", L"Update", L"Save"}},
      {"viewer", resources::dialog_131, {L"Tasks", L"Finished", L"Going on", L"May going on", L"Today", L"Hide"}},
      {"main window", resources::dialog_129,
       {L"Settings pages", L"Help ?", L"Create ...", L"Activate", L"View ...", L"Hide"}},
      {"configuration page", resources::dialog_105, {L"Settings: schedule file", L"Schedule..."}},
      {"support form", resources::dialog_102, {L"Send", L"Subject", L"Question", L"OK", L"Cancel"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tab_stops(c.table()), c.expected) << c.dialog;
}

TEST(ReadingOrder, ALabelIsTakenFromBesideOrAboveWithNothingBetween) {
  using resources::ControlTemplate;
  static constexpr ControlTemplate controls[] = {
      {10, ControlKind::static_text, L"&Name :", 10, 10, 30, 8},  // above field 11
      {11, ControlKind::edit, L"", 10, 20, 80, 12},
      {12, ControlKind::edit, L"", 10, 40, 80, 12},  // field 11 stands between it and label 10
      {13, ControlKind::static_text, L"Year", 10, 62, 30, 8},  // beside field 14
      {14, ControlKind::combo_box, L"", 45, 60, 40, 60},
      {15, ControlKind::edit, L"", 200, 60, 40, 12},  // too far from "Year"
  };
  static constexpr DialogTemplate table{1, L"t", 300, 100, 0, controls};
  const auto label_of = [&](int id) {
    const auto* label = visible_label(table, *resources::find_control(table, id));
    return label != nullptr ? label->id : resources::no_id;
  };
  EXPECT_EQ(label_of(11), 10);
  EXPECT_EQ(label_of(12), resources::no_id);
  EXPECT_EQ(label_of(14), 13);
  EXPECT_EQ(label_of(15), resources::no_id);
  EXPECT_EQ(accessible_name(table, *resources::find_control(table, 11)), L"Name");
}

TEST(ReadingOrder, SpokenTextDropsMnemonicsAndTrailingColons) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"&Save", L"Save"}, {L"Fish && chips", L"Fish & chips"}, {L"Settings :", L"Settings"},
      {L"Help ?", L"Help ?"}, {L"  :", L""}, {L"Trailing&", L"Trailing"},
  };
  for (const auto& [text, spoken] : cases) EXPECT_EQ(spoken_text(text), spoken) << std::string(text.begin(), text.end());
}

}  // namespace
}  // namespace plenwick::ui

// What a screen reader learns of the dialogs: names from the labels the user
// sees, the window's role, and an alert's text as it arrives.
#include <gtest/gtest.h>

#include "resources/task_list_table.h"
#include "resources/schedule_editor_table.h"
#include "support.h"

namespace plenwick::ui {
namespace {

namespace t = testing;
using resources::ControlKind;
using test::GuiRun;

// The fields take the text of a label as their name, while the Save button goes by its own
// caption.
TEST(Accessibility, FieldsAreNamedAfterTheLabelBesideThemAndDialogsSaySo) {
  Dialog editor(resources::dialog_132());
  GuiRun run(editor);
  // The window must be up before its accessible names can be asked for; the number is that of the
  // dialog table.
  ASSERT_NE(t::wait_for_dialog(132), nullptr);
  namespace ids = resources::dialog132;
  const std::pair<int, const char*> named[] = {
      {ids::id_first_task, "First Task"}, {ids::id_next_task, "Next Task"}, {ids::id_days, "Day"},
      {ids::id_hours, "Hour"}, {ids::id_minutes, "Minute"}, {ids::id_year, "Beginning year"},
      {ids::id_task_name, "Tasks"}, {ids::id_save, "Save"},
  };
  for (const auto& [id, name] : named) EXPECT_EQ(t::accessible_control(editor, id).name, name) << id;
  EXPECT_EQ(t::accessible_window(editor).role, "dialog");
}

TEST(Accessibility, AControlCanBeRenamedForWhatItShows) {
  Dialog viewer(resources::dialog_131());
  GuiRun run(viewer);
  ASSERT_NE(t::wait_for_dialog(131), nullptr);
  const int list = resources::dialog131::id_list;
  EXPECT_EQ(t::accessible_control(viewer, list).name, "Tasks");
  // The list starts out named after its label, and a name set in code takes the label's place.
  viewer.control(list).set_accessible_name(L"Going on");
  // The new name reaches the accessibility side with a delay, so it is waited for instead of
  // compared at once.
  EXPECT_TRUE(t::wait_until([&] { return t::accessible_control(viewer, list).name == "Going on"; }));
}

TEST(Accessibility, AnAlertIsDescribedByItsTextWhenTheTextArrives) {
  // Static, because the dialog table below is a constant built from these arrays and needs them at
  // fixed addresses.
  static constexpr resources::ControlTemplate controls[] = {
      {10, ControlKind::edit, L"", 7, 7, 150, 40, resources::style::multi_line},
      {id_ok, ControlKind::push_button, L"OK", 7, 50, 50, 14},
  };
  // The table has no label beside the edit field, so the name is given here by control id.
  static constexpr resources::ControlName names[] = {{10, L"Tasks announced"}};
  // The alert style is what turns the role from "dialog" into "alert".
  static constexpr resources::DialogTemplate table{
      901, L"Alert", 170, 70, resources::dialog_style::caption | resources::dialog_style::alert, controls, names};
  Dialog alert(table);
  GuiRun run(alert);
  ASSERT_NE(t::wait_for_dialog(901), nullptr);
  EXPECT_EQ(t::accessible_window(alert).role, "alert");
  // Checked before any text is set, so the description found later can only come from the text
  // that arrived.
  EXPECT_EQ(t::accessible_window(alert).description, "");
  EXPECT_EQ(t::accessible_control(alert, 10).name, "Tasks announced");
  // The line break has to survive into the description, so both lines are announced.
  alert.control(10).set_text(L"Now :\nwash");
  EXPECT_TRUE(t::wait_until([&] { return t::accessible_window(alert).description == "Now :\nwash"; }));
}

}  // namespace
}  // namespace plenwick::ui

// "Help ?" in the main window: the help file is opened first (recorded
// through the opener seam), then the support form runs modally; closing it
// returns to the main window.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/help_command.h"
#include "app/main_window.h"
#include "resources/support_form_table.h"
#include "resources/main_window_table.h"
#include "ui/testing.h"

namespace plenwick {
namespace {

namespace t = plenwick::ui::testing;
namespace main_ids = plenwick::resources::dialog129;
namespace form_ids = plenwick::resources::dialog102;

// The main window runs modally on a thread of its own while the test thread clicks through two
// rounds, which shows that "Help ?" works again after the first form has closed.
TEST(HelpCommand, OpensTheHelpFileBesideTheProgramThenTheSupportForm) {
  std::mutex mutex;
  std::vector<std::string> opened;
  // Overwritten at each call of the opener, so the check in a round speaks for that round's call.
  std::atomic<bool> form_open_when_opened{false};
  std::atomic<int> forms_run{0};

  HelpCommandServices services;
  services.executable_path = [] { return std::string("/opt/tools/plenwick"); };
  services.open_file = [&](const std::string& path) {
    std::lock_guard lock(mutex);
    opened.push_back(path);
    form_open_when_opened = t::find_dialog(form_ids::id) != nullptr;
    return true;
  };
  // Runs the work on the caller's thread: the opener has recorded its path by the time
  // in_background returns, so the list needs no waiting for.
  services.in_background = [](std::function<void()> work) { work(); };
  services.run_support_form = [&] {
    ++forms_run;
    HelpCommandServices::run_support_form_modally();
  };

  Schedule::Phan_len_lich_dialog main_window;
  main_window.set_help_command(
      [&](Schedule::Phan_len_lich_dialog& owner) { run_help_command(owner, services); });
  std::thread run([&] { main_window.run_modal(); });
  ASSERT_TRUE(t::wait_until([&] { return main_window.is_visible(); }));

  for (int round = 1; round <= 2; ++round) {
    t::click(main_window, main_ids::help_button);
    ui::Dialog* form = t::wait_for_dialog(form_ids::id);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->caption(), L"Fennory");
    EXPECT_TRUE(t::is_running_modal(*form));
    {
      std::lock_guard lock(mutex);
      // The list grows over the rounds: one path in round 1, the same path twice in round 2.
      EXPECT_EQ(opened, std::vector<std::string>(round, "/opt/tools/Plenwick.chm"));
    }
    EXPECT_FALSE(form_open_when_opened) << "the help file is asked for before the form opens";
    t::click(*form, round == 1 ? form_ids::ok_button : form_ids::cancel_button);
    // Round 2 looks the form up by the same id, so the old one has to be gone first or it could be
    // found again.
    EXPECT_TRUE(t::wait_until([&] { return t::find_dialog(form_ids::id) == nullptr; }));
  }
  EXPECT_EQ(forms_run, 2);
  EXPECT_TRUE(main_window.is_enabled());

  // join() returns once run_modal() has, so this click must end the main window's loop.
  t::click(main_window, main_ids::hide_button);
  run.join();
}

}  // namespace
}  // namespace plenwick

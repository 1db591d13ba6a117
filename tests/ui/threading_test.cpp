// Calls from worker threads: setters, getters, modal runs beside the GUI
// thread's own modal loops, out-of-order ends, and the end of the program.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "resources/main_window_table.h"
#include "resources/announcement_table.h"
#include "resources/schedule_editor_table.h"
#include "resources/support_form_table.h"
#include "support.h"
#include "ui/message_box.h"

namespace plenwick::ui {
namespace {

namespace t = testing;
using namespace std::chrono_literals;
using test::GuiRun;
using test::WorkerRun;

constexpr int text_box = resources::dialog142::text_box;

TEST(WorkerCalls, SettersKeepTheirOrderAndGettersSeeThem) {
  Dialog d(resources::dialog_142());
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  constexpr int workers = 4;
  constexpr int per_worker = 50;
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&d, w] {
      for (int i = 0; i < per_worker; ++i) d.control(text_box).set_text(std::to_wstring(w * 1000 + i));
      // A getter after this thread's own setters sees the last of them or a later one.
      const std::wstring seen = d.control(text_box).text();
      EXPECT_FALSE(seen.empty());
      d.control(text_box).show(false);
      d.control(text_box).show(true);
    });
  }
  for (auto& th : threads) th.join();
  std::thread last([&d] {
    for (int i = 0; i < 20; ++i) d.control(text_box).set_text(L"n" + std::to_wstring(i));
    EXPECT_EQ(d.control(text_box).text(), L"n19");
  });
  last.join();
  EXPECT_TRUE(d.control(text_box).is_visible());
}

// Work for the main window waits while a window of ours runs modally over
// it (a dialog a command opened, in a GUI loop), then comes in order; an
// announcement run on a worker holds nothing up.
TEST(WorkerCalls, TasksWaitForModalWindowsOverTheMainWindow) {
  Dialog main_window(resources::dialog_129());
  WorkerRun main_run(main_window);
  ASSERT_NE(t::wait_for_dialog(129), nullptr);
  std::mutex mutex;
  std::vector<int> ran;
  const auto task = [&](int n) {
    return [&, n] {
      std::lock_guard<std::mutex> guard(mutex);
      ran.push_back(n);
    };
  };
  const auto done = [&] {
    std::lock_guard<std::mutex> guard(mutex);
    return ran;
  };

  post_when_no_modal_window(task(1));
  EXPECT_TRUE(t::wait_until([&] { return done() == std::vector<int>{1}; }));

  {
    Dialog editor(resources::dialog_132(), &main_window);
    GuiRun editor_run(editor);
    ASSERT_NE(t::wait_for_dialog(132), nullptr);
    post_when_no_modal_window(task(2));
    post_when_no_modal_window(task(3));
    t::flush_gui();
    EXPECT_EQ(done(), std::vector<int>{1});
    t::press_escape(editor);
    ASSERT_TRUE(editor_run.wait_done());
    EXPECT_TRUE(t::wait_until([&] { return done() == (std::vector<int>{1, 2, 3}); }));
  }

  Dialog announcement(resources::dialog_142(), &main_window);
  WorkerRun announce(announcement);
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  post_when_no_modal_window(task(4));
  EXPECT_TRUE(t::wait_until([&] { return done().size() == 4; }));
  announcement.end_dialog(id_cancel);
  ASSERT_TRUE(announce.wait_done());
  main_window.end_dialog(id_cancel);
  ASSERT_TRUE(main_run.wait_done());
}

TEST(WorkerCalls, ModalRunOnAWorkerWhileTheGuiThreadIsInItsOwnModalLoop) {
  Dialog main_window(resources::dialog_129());
  GuiRun main_run(main_window);
  ASSERT_NE(t::wait_for_dialog(129), nullptr);

  // An announcement: run modally on a worker, filled and ended by a second
  // thread, as the auto-close thread does.
  Dialog announcement(resources::dialog_142(), &main_window);
  std::atomic<bool> filled{false};
  WorkerRun announce(announcement);
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  EXPECT_TRUE(t::is_running_modal(announcement));
  EXPECT_FALSE(main_window.is_enabled());           // modal: the main window takes no input
  EXPECT_FALSE(t::click(main_window, 1010));
  std::thread auto_close([&] {
    std::this_thread::sleep_for(20ms);
    announcement.control(text_box).set_text(L" Now :\nTask A\n\r");
    filled = true;
    std::this_thread::sleep_for(50ms);
    announcement.end_dialog(id_cancel);
  });
  EXPECT_TRUE(t::wait_until([&] { return filled.load(); }));
  EXPECT_TRUE(t::wait_until([&] { return announcement.control(text_box).text() == L" Now :\nTask A\n\r" || announce.done(); }));
  ASSERT_TRUE(announce.wait_done());
  auto_close.join();
  EXPECT_EQ(announce.result(), id_cancel);
  EXPECT_TRUE(t::wait_until([&] { return main_window.is_enabled(); }));

  // Ending a dialog that is no longer open does nothing; the GUI loop goes on.
  announcement.end_dialog(id_cancel);
  announcement.control(text_box).set_text(L"gone");
  EXPECT_FALSE(main_run.done());
  EXPECT_TRUE(t::click(main_window, 2));
  ASSERT_TRUE(main_run.wait_done());
  EXPECT_EQ(main_run.result(), id_cancel);
}

TEST(WorkerCalls, OkOnAWorkersDialogReturnsAtOnce) {
  Dialog announcement(resources::dialog_142());
  for (int round = 0; round < 3; ++round) {
    WorkerRun run(announcement);
    ASSERT_NE(t::wait_for_dialog(142), nullptr);
    EXPECT_TRUE(t::click(announcement, id_ok));
    ASSERT_TRUE(run.wait_done());
    EXPECT_EQ(run.result(), id_ok);
  }
}

TEST(WorkerCalls, SecondRunOfAnOpenDialogReturnsAtOnce) {
  Dialog announcement(resources::dialog_142());
  WorkerRun first(announcement);
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  EXPECT_EQ(announcement.run_modal(), id_cancel);  // from this thread, while it is open
  int from_gui = test::not_returned;
  call_on_gui([&] { from_gui = announcement.run_modal(); });
  EXPECT_EQ(from_gui, id_cancel);
  EXPECT_FALSE(first.done());
  announcement.end_dialog(id_ok);
  ASSERT_TRUE(first.wait_done());
  EXPECT_EQ(first.result(), id_ok);
}

TEST(WorkerCalls, NestedModalEndedOutOfOrderDoesNotGetStuck) {
  Dialog outer(resources::dialog_129());
  Dialog inner(resources::dialog_142(), &outer);
  GuiRun outer_run(outer);
  ASSERT_NE(t::wait_for_dialog(129), nullptr);
  GuiRun inner_run(inner);  // runs its loop inside the outer one's
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  EXPECT_FALSE(outer.is_enabled());

  outer.end_dialog(5);  // not the innermost: closes now, returns after the inner one
  EXPECT_TRUE(t::wait_until([&] { return !outer.is_visible(); }));
  t::flush_gui();
  EXPECT_FALSE(outer_run.done());
  EXPECT_TRUE(inner.is_enabled());
  EXPECT_TRUE(t::click(inner, id_ok));
  ASSERT_TRUE(inner_run.wait_done());
  ASSERT_TRUE(outer_run.wait_done());
  EXPECT_EQ(inner_run.result(), id_ok);
  EXPECT_EQ(outer_run.result(), 5);
  EXPECT_FALSE(outer.is_open());
}

TEST(WorkerCalls, ClosingTheOwnerFirstEndsTheOwnedDialog) {
  Dialog owner(resources::dialog_129());
  Dialog owned(resources::dialog_142(), &owner);
  WorkerRun owner_run(owner);
  ASSERT_NE(t::wait_for_dialog(129), nullptr);
  WorkerRun owned_run(owned);
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  owner.end_dialog(3);  // the owned window goes with its owner's, as on the desktop
  ASSERT_TRUE(owner_run.wait_done());
  ASSERT_TRUE(owned_run.wait_done());
  EXPECT_EQ(owner_run.result(), 3);
  EXPECT_EQ(owned_run.result(), id_cancel);
  EXPECT_FALSE(owned.is_open());
}

TEST(WorkerCalls, GuiHandlerWaitingForAWorkerKeepsServingIt) {
  class Saver : public Dialog {
   public:
    Saver() : Dialog(resources::dialog_142()) {
      bind(Event::click, id_ok, [this] {
        // The worker needs the GUI thread while this handler waits for it.
        std::thread worker([this] {
          copied = control(text_box).text();
          control(text_box).set_text(L"saved");
          message_box(this, L"written");
        });
        join_serving(worker);
        finished = true;
      });
    }
    std::wstring copied;
    std::atomic<bool> finished{false};
  };
  Saver d;
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  d.control(text_box).set_text(L"content");
  ASSERT_TRUE(t::click(d, id_ok));
  ASSERT_TRUE(t::wait_until([&] { return d.finished.load(); }));
  EXPECT_EQ(d.copied, L"content");
  EXPECT_EQ(d.control(text_box).text(), L"saved");
  EXPECT_EQ(t::message_boxes().size(), 1u);
}

TEST(WorkerCalls, ProgramEndReleasesWaitingWorkers) {
  Dialog d(resources::dialog_142());
  GuiRun run(d);
  ASSERT_NE(t::wait_for_dialog(142), nullptr);

  // The GUI thread is stuck in a handler that serves nothing.
  std::atomic<bool> release_gui{false};
  post_to_gui([&] {
    while (!release_gui) std::this_thread::sleep_for(1ms);
  });
  std::atomic<int> released{0};
  std::wstring got = L"unset";
  int modal_result = test::not_returned;
  Dialog other(resources::dialog_142());
  std::thread getter([&] {
    got = d.control(text_box).text();
    ++released;
  });
  std::thread modal([&] {
    modal_result = other.run_modal();
    ++released;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(released, 0);
  begin_closing();
  getter.join();
  modal.join();
  EXPECT_EQ(released, 2);
  EXPECT_EQ(got, L"");
  EXPECT_EQ(modal_result, id_cancel);
  // While closing, new calls return at once.
  EXPECT_EQ(d.control(text_box).text(), L"");
  EXPECT_EQ(message_box(nullptr, L"late"), id_cancel);
  release_gui = true;
  t::reset();  // the rest of the tests run on
  t::flush_gui();
}

TEST(WorkerCalls, DialogsMadeAndDestroyedOnWorkers) {
  std::thread worker([] {
    Dialog d(resources::dialog_142());
    d.show_modeless();
    EXPECT_TRUE(d.is_open());
    EXPECT_EQ(t::find_dialog(142), &d);
    d.control(text_box).set_text(L"modeless");
    EXPECT_EQ(d.control(text_box).text(), L"modeless");
  });
  worker.join();
  EXPECT_EQ(t::find_dialog(142), nullptr);
}

}  // namespace
}  // namespace plenwick::ui

namespace plenwick::ui {
namespace {

// An announcement keeps only its owner, the main window, from input: an open
// dialog of the main window (the editor, say) stays usable and keeps the
// keyboard focus.
TEST(Modality, AModalDialogKeepsOnlyItsOwnerFromInput) {
  Dialog main_window(resources::dialog_129());
  GuiRun main_run(main_window);
  ASSERT_NE(t::wait_for_dialog(129), nullptr);
  // The support form stands for a dialog with a box to type into.
  Dialog editor(resources::dialog_102(), &main_window);
  GuiRun editor_run(editor);
  ASSERT_NE(t::wait_for_dialog(102), nullptr);
  const int typed_box = resources::dialog102::subject;
  editor.control(typed_box).focus();
  // The user works in the editor: its text box has the focus and its window
  // is the active one (the toolkit learns that a moment after the focus).
  ASSERT_TRUE(t::wait_until([&] { return editor.control(typed_box).has_focus() && t::is_active(editor); }));
  EXPECT_FALSE(main_window.is_enabled());

  Dialog announcement(resources::dialog_142(), &main_window);
  WorkerRun announce(announcement);
  ASSERT_TRUE(t::wait_until([&] { return t::is_running_modal(announcement) && announcement.is_visible(); }));
  t::flush_gui();
  EXPECT_TRUE(editor.is_enabled());
  EXPECT_FALSE(main_window.is_enabled());
  EXPECT_TRUE(editor.control(typed_box).has_focus()) << "the announcement took the focus";
  EXPECT_TRUE(t::type_text(editor, typed_box, L"typed"));
  EXPECT_FALSE(t::type_text(announcement, text_box, L"typed")) << "the announcement's text is read-only";
  EXPECT_TRUE(t::click(announcement, id_ok));
  ASSERT_TRUE(announce.wait_done());

  // A dialog without owner counts the main window (the oldest open one) as its owner.
  Dialog ownerless(resources::dialog_142());
  WorkerRun box(ownerless);
  ASSERT_TRUE(t::wait_until([&] { return t::is_running_modal(ownerless); }));
  t::flush_gui();
  EXPECT_TRUE(editor.is_enabled());
  EXPECT_FALSE(main_window.is_enabled());
  ownerless.end_dialog(id_ok);
  ASSERT_TRUE(box.wait_done());

  EXPECT_TRUE(t::click(editor, id_cancel));
  ASSERT_TRUE(editor_run.wait_done());
  EXPECT_TRUE(t::wait_until([&] { return main_window.is_enabled(); }));
  EXPECT_TRUE(t::click(main_window, 2));
  ASSERT_TRUE(main_run.wait_done());
}

}  // namespace
}  // namespace plenwick::ui

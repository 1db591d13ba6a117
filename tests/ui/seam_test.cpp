// Message boxes and file choosers, through the test seam and for real.
#include <gtest/gtest.h>

#include "resources/announcement_table.h"
#include "support.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"

namespace plenwick::ui {
namespace {

namespace t = testing;
using test::GuiRun;
using test::WorkerRun;

// In this mode message_box records its arguments and returns id_ok without anyone clicking, so it
// can be called straight from the test's own thread.
TEST(MessageBoxes, CollectedWithTextTitleAndOwner) {
  Dialog owner(resources::dialog_142());
  GuiRun run(owner);
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  EXPECT_EQ(message_box(&owner, L"Finished"), id_ok);
  std::thread worker([] { message_box(nullptr, L"From a worker"); });
  // Joining before the list is read fixes the order: entry 0 is this thread's box, entry 1 the
  // worker's. A null owner is recorded as template id 0.
  worker.join();
  ASSERT_EQ(t::message_boxes().size(), 2u);
  EXPECT_EQ(t::message_boxes()[0].text, L"Finished");
  EXPECT_EQ(t::message_boxes()[0].title, L"Plenwick");
  EXPECT_EQ(t::message_boxes()[0].owner_template_id, 142);
  EXPECT_EQ(t::message_boxes()[1].owner_template_id, 0);
}

// In hold mode message_box blocks its caller until answer_message_box releases it, so it has to
// run on a worker while this thread gives the answer.
TEST(MessageBoxes, HeldUntilAnswered) {
  t::set_message_box_mode(t::MessageBoxMode::hold);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    message_box(nullptr, L"Wait for me");
    returned = true;
  });
  ASSERT_TRUE(t::wait_for_message_boxes(1));
  // Lets the GUI thread work off what is pending first, so a box that returned without an answer
  // has a chance to show up in the flag.
  t::flush_gui();
  EXPECT_FALSE(returned);
  EXPECT_TRUE(t::answer_message_box());
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(t::answer_message_box());  // none left
}

TEST(MessageBoxes, RealBoxIsModalAndClosesWithOk) {
  t::set_message_box_mode(t::MessageBoxMode::show);
  Dialog owner(resources::dialog_142());
  GuiRun run(owner);
  ASSERT_NE(t::wait_for_dialog(142), nullptr);
  // Starts at -100, which is not id_ok, so the later comparison cannot pass on a value message_box
  // never wrote.
  std::atomic<int> answer{test::not_returned};
  std::thread worker([&] { answer = message_box(&owner, L"Shown\nfor real"); });
  // A real box is itself a Dialog with a template id of its own, so it is found, read and clicked
  // like the others.
  Dialog* box = t::wait_for_dialog(message_box_template_id);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->caption(), L"Plenwick");
  EXPECT_EQ(box->control(100).text(), L"Shown\nfor real");
  EXPECT_FALSE(owner.is_enabled());  // the box is modal
  EXPECT_FALSE(t::click(owner, 1));
  EXPECT_TRUE(t::click(*box, id_ok));
  worker.join();
  EXPECT_EQ(answer, id_ok);
  // Polled rather than checked once, because the owner may be enabled slightly after message_box
  // has returned to the worker.
  EXPECT_TRUE(t::wait_until([&] { return owner.is_enabled(); }));
  EXPECT_TRUE(t::message_boxes().empty());
}

// A save failure names its path: however long, the box keeps a readable
// width and wraps the text, breaking a path that has no space where it must.
TEST(MessageBoxes, LongTextsWrapAtAReadableWidth) {
  t::set_message_box_mode(t::MessageBoxMode::show);
  // 11 + 40 + 1 + 200 + 5 = 257 characters without a space, so wrapping at spaces alone cannot fit
  // it.
  const std::wstring path = L"/home/user/" + std::wstring(40, L'd') + L"/" + std::wstring(200, L'p') + L".schl";
  const std::wstring text = L"The schedule could not be saved to " + path + L": the folder does not exist.";
  std::thread worker([&] { message_box(nullptr, text); });
  Dialog* box = t::wait_for_dialog(message_box_template_id);
  ASSERT_NE(box, nullptr);
  // Dialog units are converted by the box itself, so the limit is in the same pixels as its rect:
  // at most 260 units wide, and below more than 4 * 8 = 32 units high.
  const Rect limit = box->dialog_units_to_pixels({0, 0, 260, 8});
  const Rect shown = box->rect();
  EXPECT_LE(shown.width, limit.width) << "the box runs wide";
  EXPECT_GT(shown.height, 4 * limit.height) << "the text is not wrapped";
  std::wstring joined = box->control(100).text();
  // Wrapping adds line breaks inside the run of 200 letters; with them removed, the run is found
  // again only if no letter was lost.
  std::erase(joined, L'\n');
  EXPECT_NE(joined.find(std::wstring(200, L'p')), std::wstring::npos) << "the path is kept whole";
  EXPECT_TRUE(t::click(*box, id_ok));
  worker.join();
}

// A text of a megabyte is shown cut short, ending in "…", in a box of a
// readable size; a screen reader is told the whole text.
TEST(MessageBoxes, AnOverlongTextIsShownCutShortAndToldWhole) {
  t::set_message_box_mode(t::MessageBoxMode::show);
  // Starts at 35 characters and grows by 7, ending at 1,048,579, just past 1 << 20.
  std::wstring text = L"The schedule file does not exist: /";
  while (text.size() < (1u << 20)) text += L"folder/";
  std::thread worker([&] { message_box(nullptr, text); });
  Dialog* box = t::wait_for_dialog(message_box_template_id);
  ASSERT_NE(box, nullptr);
  const std::wstring shown = box->control(100).text();
  EXPECT_LT(shown.size(), 5000u);
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  EXPECT_EQ(shown.rfind(L"The schedule file does not exist:", 0), 0u);
  EXPECT_EQ(shown.back(), L'\u2026');
  const Rect limit = box->dialog_units_to_pixels({0, 0, 260, 8});
  EXPECT_LE(box->rect().width, limit.width);
  t::flush_gui();
  EXPECT_EQ(t::accessible_window(*box).description.size(), text.size());  // all ASCII
  EXPECT_TRUE(t::click(*box, id_ok));
  worker.join();
}

// Prepared answers form one queue, used up in order by open and save choosers on either thread; a
// cancelled chooser yields an empty path and still counts as opened.
TEST(FileChoosers, AnsweredInOrderAndCancelled) {
  t::answer_next_file_chooser(L"/tmp/first.schl");
  t::cancel_next_file_chooser();
  t::answer_next_file_chooser(L"/tmp/report");
  EXPECT_EQ(choose_file_to_open(nullptr), L"/tmp/first.schl");
  std::wstring from_gui;
  // call_on_gui returns only after the task has run, so from_gui is set before it is read.
  call_on_gui([&] { from_gui = choose_file_to_open(nullptr); });
  EXPECT_EQ(from_gui, L"");
  FileChooserOptions save;
  save.default_extension = L"schl";
  EXPECT_EQ(choose_file_to_save(nullptr, save), L"/tmp/report.schl");
  EXPECT_EQ(t::file_choosers_opened(), 3);
}

TEST(FileChoosers, DefaultExtensionOnlyWhenTheNameHasNone) {
  FileChooserOptions save;
  save.default_extension = L"schl";
  struct Case {
    const wchar_t* answer;
    const wchar_t* path;
  };
  // A dot in a folder name is no extension, so "/a.d/b" gains ".schl"; an empty answer stays empty
  // instead of becoming ".schl".
  for (const Case& c : {Case{L"/a/b.txt", L"/a/b.txt"}, Case{L"/a.d/b", L"/a.d/b.schl"}, Case{L"", L""}}) {
    t::answer_next_file_chooser(c.answer);
    EXPECT_EQ(choose_file_to_save(nullptr, save), c.path);
  }
}

}  // namespace
}  // namespace plenwick::ui

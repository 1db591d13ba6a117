// Test seam of the dialog layer: in-process tests with the real widgets.
//
// GUI test binaries link plenwick_ui_testing, which brings main(): it starts
// the toolkit on the main thread (the GUI thread, which runs its event loop all
// the time) and runs the tests on a second thread, the test thread. So a test
// body is a worker as far as the dialog layer is concerned: it may open modal
// dialogs on the GUI thread (by clicking a button whose handler runs one) and
// go on driving them. Toolkit asserts fail the running test instead of opening
// an assert dialog. Message boxes are collected (not shown) unless a test asks
// otherwise.
//
//   TEST(MainWindow, ScheduleButtonStoresPath) {
//     namespace t = plenwick::ui::testing;
//     Schedule::Phan_len_lich_dialog w;
//     std::thread run([&] { w.run_modal(); });
//     ASSERT_TRUE(t::wait_until([&] { return w.is_visible(); }));
//     Dialog* page = t::find_dialog(105);
//     t::answer_next_file_chooser(L"/tmp/a.schl");
//     t::click(*page, 1004);
//     EXPECT_TRUE(t::wait_until([&] { return page->control(1002).text() == L"/tmp/a.schl"; }));
//     t::click(w, 2);  // "Hide"
//     run.join();
//   }
//
// The user-action functions post the same events that the user's action
// would (a click, typed text, a chosen item, Escape, the close box) and return
// without waiting for the handlers; use wait_until or flush_gui afterwards.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/application.h"
#include "ui/dialog.h"

namespace plenwick::ui::testing {

using std::chrono::milliseconds;
inline constexpr milliseconds default_timeout{5000};

// ---- waiting -------------------------------------------------------------

// Polls `condition` until it holds or `timeout` passes; on the GUI thread it
// keeps dispatching events meanwhile. Returns whether it holds.
bool wait_until(const std::function<bool()>& condition, milliseconds timeout = default_timeout);

// Waits until the GUI thread has carried out every call and event queued before.
void flush_gui();

// Waits until the GUI thread has nothing left to do: every queued event,
// layout and drawing done. Not on the GUI thread; false on timeout.
bool wait_idle(milliseconds timeout = default_timeout);

// Starts the toolkit on the calling thread (the GUI thread, which then runs
// its event loop all the time) and runs `work` on a thread of its own; the
// process ends with work's value once it returns. Returns 1 only when the
// toolkit cannot start (no display).
int run_beside_gui(int argc, char** argv, std::function<int()> work);

// The two halves of run_beside_gui, for a main() with steps of its own
// between them. start_gui makes the calling thread the GUI thread; false,
// with `no_display` on standard error, when the toolkit cannot start.
bool start_gui(int argc, char** argv, const char* no_display);
// Runs the event loop on the GUI thread and `work` beside it; the process
// ends with work's value once it returns.
int run_work_beside_gui(std::function<int()> work);

// ---- open dialogs ----------------------------------------------------------

// The open dialog (window exists) built from table `template_id` that opened
// last; nullptr when none.
Dialog* find_dialog(int template_id);
// Waits for such a dialog to be open and visible; nullptr on timeout.
Dialog* wait_for_dialog(int template_id, milliseconds timeout = default_timeout);
// Every open dialog, in the order they opened.
std::vector<Dialog*> open_dialogs();
// True while `dialog` is in a modal run (GUI loop or worker wait).
bool is_running_modal(const Dialog& dialog);
// True while `dialog`'s window is the active window (holds the keyboard).
bool is_active(const Dialog& dialog);

// Runs dialog.run_modal() on the GUI thread, as a handler of the program
// would (in a modal loop there), without waiting for it. The destructor ends
// the dialog with id_cancel if it still runs and waits for the run to return.
//
//   Schedule::Danh_sach_cac_viec_dang_tien_hanh_dialog viewer(...);
//   testing::GuiModalRun run(viewer);
//   ASSERT_NE(testing::wait_for_dialog(131), nullptr);
//   testing::click(viewer, 2);
//   ASSERT_TRUE(run.wait_done());
//   EXPECT_EQ(run.result(), id_cancel);
class GuiModalRun {
 public:
  static constexpr int not_returned = -100;
  explicit GuiModalRun(Dialog& dialog) : dialog_(dialog) {
    post_to_gui([this] {
      result_ = dialog_.run_modal();
      done_ = true;
    });
  }
  ~GuiModalRun() {
    if (!done_) {
      dialog_.end_dialog(id_cancel);
      wait_done();
    }
  }
  GuiModalRun(const GuiModalRun&) = delete;
  GuiModalRun& operator=(const GuiModalRun&) = delete;
  bool wait_done(milliseconds timeout = default_timeout) {
    return wait_until([this] { return done_.load(); }, timeout);
  }
  bool done() const { return done_; }
  int result() const { return result_; }

 private:
  Dialog& dialog_;
  std::atomic<bool> done_{false};
  std::atomic<int> result_{not_returned};
};

// ---- user actions by control number ----------------------------------------

// Each returns whether the action could be done as a user would: the dialog
// is open and takes input (no other modal window above it) and the control
// exists, is enabled and is shown. Nothing is posted otherwise.
//
// Push button: a click. Check box: toggles it and posts its click.
bool click(Dialog& dialog, int id);
// Edit box or combo box field: replaces the text and posts the text change
// (false for a read-only box).
bool type_text(Dialog& dialog, int id, const std::wstring& text);
// Combo box or list box: selects item `index` and posts the selection change.
bool select_item(Dialog& dialog, int id, int index);
// Combo box: asks for its drop-down list, as Alt+Down does.
bool drop_down(Dialog& dialog, int id);
// Combo box with its list open: picks row `index`, as a click on it does;
// closes the list with nothing picked, as Escape in it does.
bool pick_in_drop_down(Dialog& dialog, int id, int index);
bool close_drop_down(Dialog& dialog, int id);
// What the drop-down list of combo box `id` shows: whether it is open, its
// rows, the selected row (-1 none), its height and the height of one row
// (pixels), and the height of the dialog's window.
struct DropDownList {
  bool open = false;
  int rows = 0;
  int selected = -1;
  int height = 0;
  int row_height = 0;
  int window_height = 0;
};
DropDownList drop_down_list(Dialog& dialog, int id);
// Tab control: selects page `index` and posts the tab change.
bool select_tab(Dialog& dialog, int id, int index);
// Keys and the title bar.
bool press_escape(Dialog& dialog);
bool press_enter(Dialog& dialog);  // activates the default button unless a push button has the focus
bool click_close_box(Dialog& dialog);

// Whether the field of edit or combo box `id` shows `text` whole (not cut).
bool text_fits(Dialog& dialog, int id, const std::wstring& text);

// ---- what assistive technology finds ---------------------------------------

// Role ("dialog", "alert", "text", ...), name and description (UTF-8), as
// the toolkit hands them to a screen reader. Empty while the dialog is closed.
struct AccessibleInfo {
  std::string role, name, description;
};
// Control `id` (the part of it that takes the keyboard), or the dialog's window.
AccessibleInfo accessible_control(Dialog& dialog, int id);
AccessibleInfo accessible_window(Dialog& dialog);

// ---- file choosers ----------------------------------------------------------

// Answers the next file chooser (open or save) with `path` without showing
// it; answers are used in the order given. Without a queued answer the real
// chooser is shown.
void answer_next_file_chooser(const std::wstring& path);
void cancel_next_file_chooser();
// Number of file choosers asked for (answered or shown) since the last reset.
int file_choosers_opened();

// ---- message boxes ----------------------------------------------------------

struct MessageBoxRecord {
  std::wstring text;
  std::wstring title;
  int owner_template_id = 0;  // 0 when the box had no owner
};

enum class MessageBoxMode {
  collect,  // record and return id_ok at once, nothing shown (the default)
  hold,     // record and keep the caller waiting until answer_message_box()
  show,     // show the real message box
};
void set_message_box_mode(MessageBoxMode mode);
// Every message box asked for since the last reset, oldest first.
std::vector<MessageBoxRecord> message_boxes();
// Waits until at least `count` message boxes have been asked for.
bool wait_for_message_boxes(std::size_t count, milliseconds timeout = default_timeout);
// In hold mode: lets the oldest held message box return id_ok (the user's OK).
// Returns false when none is held.
bool answer_message_box();

// ---- between tests ------------------------------------------------------------

// Clears the recorded message boxes, queued chooser answers and counters,
// releases held boxes, sets the message-box mode back to collect and clears
// the closing flag (tests of the program's end set it). The testing main calls
// it before every test.
void reset();

}  // namespace plenwick::ui::testing

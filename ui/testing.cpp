/*
 * Drives dialogs from a test as a user would, and answers message boxes and file choosers in the
 * user's place. Actions pass through user_action, which checks on the GUI thread that the target
 * takes input and then queues the event; a true result means queued, not handled, so a test calls
 * flush_gui or wait_until before it looks at the effect. Queries such as is_running_modal read the
 * dialog's state on the GUI thread and return copies or plain values. The answers, records and
 * counters live in one Seam, which the program's own calls at the end of the file ask first. reset
 * puts the Seam back between tests.
 */
#include "ui/testing.h"

#include <wx/notebook.h>
#include <wx/toplevel.h>

#include <gtk/gtk.h>

#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "ui/application.h"
#include "ui/drop_down_list.h"
#include "ui/gtk_details.h"
#include "ui/internal.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"

namespace plenwick::ui::testing {
namespace {

// What the seam answers and records.
struct Seam {
  // Guards the members from chooser_answers to boxes; the ticket counters below have a lock of
  // their own.
  std::mutex mutex;
  std::deque<std::wstring> chooser_answers;  // empty text: cancel
  int choosers_opened = 0;
  MessageBoxMode mode = MessageBoxMode::collect;
  std::vector<MessageBoxRecord> boxes;
  // Held boxes: tickets issued and released; guarded by detail::wait_mutex().
  std::size_t held_issued = 0;
  // Does not pass held_issued. A box with ticket t is free once held_released is greater than t.
  std::size_t held_released = 0;
};

Seam& seam() {
  static Seam s;
  return s;
}

// What the seam answers in place of a message box, or nullopt to show it.
std::optional<int> answer_message_box_call(const Dialog* owner, const std::wstring& text) {
  auto& s = seam();
  std::size_t ticket = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.mode == MessageBoxMode::show) return std::nullopt;
    // Recorded before any waiting, so a test can see a held box while it is still open. In show
    // mode nothing is recorded.
    s.boxes.push_back({text, application_name, owner ? owner->template_id() : 0});
    if (s.mode == MessageBoxMode::collect) {
      detail::notify_waiters();
      return id_ok;
    }
  }
  {
    std::lock_guard lock(detail::wait_mutex());
    // Boxes are let go in the order they came: with tickets 0 and 1 out, the first answer makes
    // held_released 1, which frees ticket 0 and leaves ticket 1 waiting.
    ticket = s.held_issued++;
  }
  detail::notify_waiters();
  // Held: wait for the test's answer without blocking the GUI thread's events.
  const bool answered = wait_serving([&] {
    std::lock_guard lock(detail::wait_mutex());
    return s.held_released > ticket;
  });
  // A wait that ends without a release counts as a cancelled box.
  return answered ? id_ok : id_cancel;
}

// The path the seam answers a chooser with, or nullopt to show it.
std::optional<std::wstring> answer_file_chooser_call() {
  auto& s = seam();
  std::lock_guard lock(s.mutex);
  // Counts every chooser that gets this far, also one that is then really shown.
  ++s.choosers_opened;
  // No queued answer shows the real chooser; a queued empty text is an answer too, and means
  // cancel.
  if (s.chooser_answers.empty()) return std::nullopt;
  std::wstring answer = std::move(s.chooser_answers.front());
  s.chooser_answers.pop_front();
  return answer;
}

using detail::DialogCore;

// Runs `act` on the GUI thread when the dialog takes input and the control
// can be reached by the user; `act` posts the user's event (queued, so that
// a handler running a modal loop does not hold up the caller).
bool user_action(Dialog& dialog, int id, std::function<void(wxWindow*, DialogCore&)> act) {
  auto core = DialogCore::of(dialog);
  return detail::gui_value<bool>(
      [core, id, act] {
        // A disabled top-level window takes no input from a user either, so the action is refused
        // rather than queued.
        if (core->window == nullptr || !wxGetTopLevelParent(core->window)->IsEnabled()) return false;
        wxWindow* w = id == resources::no_id ? core->window : core->find(id);
        // IsShownOnScreen asks the parents too, so a control on a hidden notebook page is refused.
        if (w == nullptr || !w->IsEnabled() || !w->IsShownOnScreen()) return false;
        detail::queue_call([core, w, act] {
          // The window may have closed before the queued event is delivered.
          if (core->window == nullptr) return;
          // `w` was looked up before the event was queued, so it must still be one of the dialog's
          // numbered controls before `act` may use it.
          if (w != core->window && core->number_of(w) == resources::no_id) return;
          act(w, *core);
        });
        return true;
      },
      false);
}

// Stands in for the event the toolkit sends after a user's change, as the setters used here send
// none. It is handled before this function returns.
void send_command(wxWindow* w, wxEventType type, int int_value, const wxString& text) {
  wxCommandEvent event(type, w->GetId());
  event.SetEventObject(w);
  event.SetInt(int_value);
  event.SetString(text);
  w->HandleWindowEvent(event);
}

}  // namespace

// The condition is tested before the clock, so even a timeout of zero tests it once. A slow
// condition or queued call can overrun the deadline, which is looked at only between rounds.
bool wait_until(const std::function<bool()>& condition, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const bool on_gui = is_gui_thread();
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (on_gui) {
      // A caller on the GUI thread holds up the very loop that would do the awaited work, so it
      // runs the queued calls and pending events itself.
      while (detail::run_one_queued_call()) {
      }
      if (wxTheApp) wxTheApp->Yield(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(on_gui ? 1 : 3));
  }
  return true;
}

// For use after an action such as click, which returns before its event has been handled.
void flush_gui() {
  // Twice: a queued user event may queue a follow-up call of its own.
  call_on_gui([] {});
  call_on_gui([] {});
}

Dialog* find_dialog(int template_id) {
  return detail::gui_value<Dialog*>(
      [template_id]() -> Dialog* {
        auto& cores = detail::open_cores();
        // Searches from the back, so of two dialogs with the same template the later entry is
        // found. It may be hidden; wait_for_dialog also asks that it is on the screen.
        for (auto it = cores.rbegin(); it != cores.rend(); ++it) {
          Dialog* d = (*it)->dialog.load();
          if (d != nullptr && (*it)->table.id == template_id) return d;
        }
        return nullptr;
      },
      nullptr);
}

// Returns nullptr when the time runs out. The polling is done on the caller's thread and each
// lookup on the GUI thread.
Dialog* wait_for_dialog(int template_id, milliseconds timeout) {
  Dialog* found = nullptr;
  wait_until(
      [&] {
        found = detail::gui_value<Dialog*>(
            [template_id]() -> Dialog* {
              auto& cores = detail::open_cores();
              for (auto it = cores.rbegin(); it != cores.rend(); ++it) {
                Dialog* d = (*it)->dialog.load();
                if (d != nullptr && (*it)->table.id == template_id && (*it)->window->IsShownOnScreen()) {
                  return d;
                }
              }
              return nullptr;
            },
            nullptr);
        return found != nullptr;
      },
      timeout);
  return found;
}

std::vector<Dialog*> open_dialogs() {
  return detail::gui_value<std::vector<Dialog*>>(
      [] {
        std::vector<Dialog*> list;
        for (auto& core : detail::open_cores()) {
          if (Dialog* d = core->dialog.load()) list.push_back(d);
        }
        return list;
      },
      {});
}

bool is_running_modal(const Dialog& dialog) {
  return detail::gui_value<bool>(
      [core = DialogCore::of(dialog)] {
        // A dialog in a GUI loop that has ended still counts while its window, hidden by then,
        // waits for inner loops to return.
        return core->window != nullptr &&
               (core->mode == detail::RunMode::gui_loop || core->mode == detail::RunMode::worker_wait);
      },
      false);
}

bool is_active(const Dialog& dialog) {
  return detail::gui_value<bool>(
      [core = DialogCore::of(dialog)] {
        // The cast gives nullptr for a closed dialog as well as for a window that is not
        // top-level, and both count as not active.
        auto* window = dynamic_cast<wxTopLevelWindow*>(core->window);
        return window != nullptr && window->IsActive();
      },
      false);
}

bool click(Dialog& dialog, int id) {
  return user_action(dialog, id, [](wxWindow* w, DialogCore&) {
    if (auto* box = dynamic_cast<wxCheckBox*>(w)) {
      // An unchecked box becomes checked; a checked or undetermined one becomes unchecked. The box
      // changes before the event goes out, so a handler reads the new state.
      const bool on = box->Get3StateValue() == wxCHK_UNCHECKED;
      box->Set3StateValue(on ? wxCHK_CHECKED : wxCHK_UNCHECKED);
      send_command(w, wxEVT_CHECKBOX, on ? 1 : 0, wxString());
    } else {
      send_command(w, wxEVT_BUTTON, 0, wxString());
    }
  });
}

bool type_text(Dialog& dialog, int id, const std::wstring& text) {
  // A read-only box takes no typing.
  const bool editable = detail::gui_value<bool>(
      [core = DialogCore::of(dialog), id] {
        // A control that is no text entry passes this test, and the queued action then does
        // nothing with it.
        auto* entry = dynamic_cast<wxTextEntry*>(core->find(id));
        return entry == nullptr || entry->IsEditable();
      },
      false);
  if (!editable) return false;
  return user_action(dialog, id, [text](wxWindow* w, DialogCore&) {
    auto* entry = dynamic_cast<wxTextEntry*>(w);
    if (entry == nullptr) return;
    // Replaces the whole text. ChangeValue sends no event of its own, unlike SetValue, so the
    // handler gets one text event and not two.
    entry->ChangeValue(wxString(text));
    send_command(w, wxEVT_TEXT, 0, wxString(text));
  });
}

bool select_item(Dialog& dialog, int id, int index) {
  return user_action(dialog, id, [index](wxWindow* w, DialogCore&) {
    auto* items = dynamic_cast<wxItemContainer*>(w);
    // The index is tested at delivery, against the items the list holds by then. An index out of
    // range is dropped, although select_item has already returned true.
    if (items == nullptr || index < 0 || index >= static_cast<int>(items->GetCount())) return;
    items->SetSelection(index);
    const wxString text = items->GetString(static_cast<unsigned>(index));
    // Combo and list boxes report a choice by different events, and a handler bound to one would
    // miss the other.
    send_command(w, dynamic_cast<wxComboBox*>(w) ? wxEVT_COMBOBOX : wxEVT_LISTBOX, index, text);
  });
}

bool select_tab(Dialog& dialog, int id, int index) {
  return user_action(dialog, id, [index](wxWindow* w, DialogCore&) {
    auto* book = dynamic_cast<wxNotebook*>(w);
    if (book == nullptr || index < 0 || index >= static_cast<int>(book->GetPageCount())) return;
    const int old = book->GetSelection();
    // ChangeSelection sends no events, so the change is reported by hand with the old page. No
    // wxEVT_NOTEBOOK_PAGE_CHANGING is sent, so a handler cannot veto the switch.
    book->ChangeSelection(static_cast<size_t>(index));
    wxBookCtrlEvent event(wxEVT_NOTEBOOK_PAGE_CHANGED, book->GetId(), index, old);
    event.SetEventObject(book);
    book->HandleWindowEvent(event);
  });
}

bool press_escape(Dialog& dialog) {
  return user_action(dialog, resources::no_id, [](wxWindow* w, DialogCore&) {
    // The hook event goes to the dialog's window itself, not to the control that has the focus.
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = WXK_ESCAPE;
    event.SetEventObject(w);
    w->HandleWindowEvent(event);
  });
}

bool press_enter(Dialog& dialog) {
  // Calls the dialog's own handling of Enter; no key event is made.
  return user_action(dialog, resources::no_id, [](wxWindow*, DialogCore& core) { core.press_enter(); });
}

bool click_close_box(Dialog& dialog) {
  // Close sends a close event, so the dialog's handler decides what happens, as with a click on
  // the frame.
  return user_action(dialog, resources::no_id, [](wxWindow* w, DialogCore&) { w->Close(); });
}

bool drop_down(Dialog& dialog, int id) {
  return user_action(dialog, id, [](wxWindow* w, DialogCore&) {
    // A control that is not a GtkComboBox is left alone, though drop_down has returned true.
    if (GTK_IS_COMBO_BOX(w->GetHandle())) gtk_combo_box_popup(GTK_COMBO_BOX(w->GetHandle()));
  });
}

bool pick_in_drop_down(Dialog& dialog, int id, int index) {
  return user_action(dialog, id, [index](wxWindow* w, DialogCore&) {
    auto* view = static_cast<GtkWidget*>(detail::gtk::drop_down_list_view(w->GetHandle()));
    // Without a list view there is nothing to pick from, and the action ends without an event.
    if (view == nullptr) return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
    // Activating the row is what a click on it does, so the combo box's own handling of a choice
    // runs. The path stays ours to free.
    gtk_tree_view_row_activated(GTK_TREE_VIEW(view), path, gtk_tree_view_get_column(GTK_TREE_VIEW(view), 0));
    gtk_tree_path_free(path);
  });
}

bool close_drop_down(Dialog& dialog, int id) {
  return user_action(dialog, id, [](wxWindow* w, DialogCore&) { detail::gtk::close_drop_down_list(w->GetHandle()); });
}

DropDownList drop_down_list(Dialog& dialog, int id) {
  return detail::gui_value<DropDownList>(
      [core = DialogCore::of(dialog), id] {
        DropDownList list;
        wxWindow* w = core->find(id);
        auto* view = static_cast<GtkWidget*>(w != nullptr ? detail::gtk::drop_down_list_view(w->GetHandle()) : nullptr);
        // Without a list view the defaults are returned, with `open` not set.
        if (view == nullptr) return list;
        list.open = true;
        GtkTreeView* tree = GTK_TREE_VIEW(view);
        if (GtkTreeModel* model = gtk_tree_view_get_model(tree)) list.rows = gtk_tree_model_iter_n_children(model, nullptr);
        GtkTreeModel* model = nullptr;
        GList* selected = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(tree), &model);
        // The rows form a flat list, so the first index of the path is the row number. With
        // nothing selected the default stays.
        if (selected != nullptr) list.selected = gtk_tree_path_get_indices(static_cast<GtkTreePath*>(selected->data))[0];
        // Both the list and its paths belong to the caller; an empty list is a null pointer, which
        // may be freed too.
        g_list_free_full(selected, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
        list.height = gtk_widget_get_allocated_height(gtk_widget_get_parent(view));
        GdkRectangle row{};
        GtkTreePath* first = gtk_tree_path_new_first();
        // The height of a row is measured on the first one; `row` starts at zero for a list that
        // has none.
        gtk_tree_view_get_cell_area(tree, first, gtk_tree_view_get_column(tree, 0), &row);
        gtk_tree_path_free(first);
        list.row_height = row.height;
        list.window_height = core->window->GetSize().y;
        return list;
      },
      DropDownList{});
}

bool text_fits(Dialog& dialog, int id, const std::wstring& text) {
  return detail::gui_value<bool>(
      [core = DialogCore::of(dialog), id, text] {
        wxWindow* w = core->find(id);
        auto* control = dynamic_cast<wxControl*>(w);
        if (control == nullptr || dynamic_cast<wxTextEntry*>(w) == nullptr) return false;
        // Turns the width of the text into the width of a whole control with its borders, so that
        // it can be compared with the present size. An exact match fits.
        const int needed = control->GetSizeFromTextSize(control->GetTextExtent(wxString(text)).x).x;
        return needed <= control->GetSize().x;
      },
      false);
}

namespace {

// ATK may give null for a name or description, which becomes an empty string; the texts are
// copied, as they belong to the object.
AccessibleInfo accessible_info(GtkWidget* widget) {
  AtkObject* a = gtk_widget_get_accessible(widget);
  if (a == nullptr) return {};
  const auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
  return {text(atk_role_get_name(atk_object_get_role(a))), text(atk_object_get_name(a)),
          text(atk_object_get_description(a))};
}

}  // namespace

AccessibleInfo accessible_control(Dialog& dialog, int id) {
  return detail::gui_value<AccessibleInfo>(
      [core = DialogCore::of(dialog), id] {
        wxWindow* w = core->find(id);
        // Reads the widget that keyboard_widget gives for the control, which need not be the
        // control's outer widget.
        return w != nullptr ? accessible_info(static_cast<GtkWidget*>(detail::gtk::keyboard_widget(w->GetHandle())))
                            : AccessibleInfo{};
      },
      AccessibleInfo{});
}

AccessibleInfo accessible_window(Dialog& dialog) {
  return detail::gui_value<AccessibleInfo>(
      [core = DialogCore::of(dialog)] {
        return core->window != nullptr ? accessible_info(static_cast<GtkWidget*>(core->window->GetHandle()))
                                       : AccessibleInfo{};
      },
      AccessibleInfo{});
}

// Answers are used up in the order they were queued, one for each chooser. An empty path cancels.
void answer_next_file_chooser(const std::wstring& path) {
  auto& s = seam();
  std::lock_guard lock(s.mutex);
  s.chooser_answers.push_back(path);
}

void cancel_next_file_chooser() { answer_next_file_chooser(std::wstring()); }

int file_choosers_opened() {
  auto& s = seam();
  std::lock_guard lock(s.mutex);
  return s.choosers_opened;
}

// Applies to boxes that open from now on; one already held stays held until answer_message_box or
// reset lets it go.
void set_message_box_mode(MessageBoxMode mode) {
  auto& s = seam();
  std::lock_guard lock(s.mutex);
  s.mode = mode;
}

std::vector<MessageBoxRecord> message_boxes() {
  auto& s = seam();
  std::lock_guard lock(s.mutex);
  return s.boxes;
}

// `count` is the total since the last reset, not the number of new boxes.
bool wait_for_message_boxes(std::size_t count, milliseconds timeout) {
  return wait_until([count] { return message_boxes().size() >= count; }, timeout);
}

bool answer_message_box() {
  auto& s = seam();
  {
    std::lock_guard lock(detail::wait_mutex());
    // With no box held there is nothing to release. Counting on regardless would free the next
    // held box before the test had answered it.
    if (s.held_released >= s.held_issued) return false;
    ++s.held_released;
  }
  detail::notify_waiters();
  return true;
}

void reset() {
  auto& s = seam();
  {
    std::lock_guard lock(s.mutex);
    s.chooser_answers.clear();
    s.choosers_opened = 0;
    s.boxes.clear();
    s.mode = MessageBoxMode::collect;
  }
  {
    std::lock_guard lock(detail::wait_mutex());
    // Lets go of every held box, each returning id_ok. The counters are evened out, not zeroed:
    // with 3 issued and 1 released, tickets 1 and 2 still wait and need a count above 2, which
    // zero would not give them.
    s.held_released = s.held_issued;
  }
  detail::notify_waiters();
  // A test of the program's end leaves the program closing.
  detail::closing_flag.store(false);
  // Events left over from one test would otherwise be delivered during the next.
  detail::clear_queued_calls();
}

}  // namespace plenwick::ui::testing

// In GUI test programs these take the place of the program's calls
// (ui/message_box.cpp, ui/file_chooser.cpp): the seam answers first.
namespace plenwick::ui {

int message_box(const Dialog* owner, const std::wstring& text) {
  // Tested before the seam is asked, so a box refused while closing is not recorded.
  if (closing()) return id_cancel;
  if (auto answer = testing::answer_message_box_call(owner, text)) return *answer;
  return detail::show_message_box(owner, text);
}

std::wstring choose_file_to_open(const Dialog* owner, const FileChooserOptions& options) {
  // A chooser refused while closing is not counted and leaves the queued answers untouched.
  if (closing()) return {};
  if (auto answer = testing::answer_file_chooser_call()) return *answer;
  return detail::show_file_chooser(owner, options, false);
}

std::wstring choose_file_to_save(const Dialog* owner, const FileChooserOptions& options) {
  if (closing()) return {};
  // The seam's path goes through with_default_extension just as a chosen one does, so a test sees
  // the name the program would save under.
  auto answer = testing::answer_file_chooser_call();
  return detail::with_default_extension(answer ? *answer : detail::show_file_chooser(owner, options, true),
                                        options.default_extension);
}

}  // namespace plenwick::ui

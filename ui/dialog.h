// Dialogs built from numbered resource tables, with controls reached and
// handlers bound by control number. No toolkit header leaks out of here.
//
// Usage:
//
//   #include "resources/announcement_table.h"
//   #include "ui/dialog.h"
//
//   class Announcement : public plenwick::ui::Dialog {
//    public:
//     explicit Announcement(plenwick::ui::Dialog* owner = nullptr)
//         : Dialog(plenwick::resources::dialog_142(), owner) {
//       bind(Event::click, 1, [this] { /* ... */ });  // handlers: bind in the constructor
//       bind(Event::text_change, 1050, [this] { /* ... */ });
//     }
//    protected:
//     bool on_init_dialog() override {                  // window and controls exist now
//       control(1050).set_text(L"");
//       return true;
//     }
//   };
//
//   Announcement a;                  // any thread
//   a.control(1050).set_text(L"x");  // any thread; no effect while the window is closed
//   int result = a.run_modal();      // any thread; blocks until the dialog ends
//   a.end_dialog(plenwick::ui::id_cancel);  // any thread (e.g. an auto-close thread)
//
// Threads. Every operation may be called from any thread. Calls from a worker
// are carried out on the GUI thread: setters are queued and return at once
// (queued calls of one thread keep their order), getters and modal runs wait
// for their result. Handlers and on_init_dialog always run on the GUI thread.
// When the program ends (ui::begin_closing / ui::end_program) waiting workers
// are released: getters return empty values, run_modal returns id_cancel.
//
// Lifetime. The object can be constructed and destroyed on any thread; the
// window exists only while the dialog is open (from run_modal / show_modeless /
// add_page until it ends), as with a dialog built from a resource. Control
// operations on a closed dialog do nothing and getters return empty values.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resources/resource.h"

namespace plenwick::ui {

inline constexpr int id_ok = resources::id_ok;          // result of OK
inline constexpr int id_cancel = resources::id_cancel;  // result of cancel, Escape, close box

// What a handler is bound to, besides the control's number.
enum class Event {
  click,             // push button, check box
  text_change,       // edit box, combo box's field typed into
  selection_change,  // combo box, list box
  tab_change,        // tab control (after the page is shown)
};

// Check state of a check box.
enum class Check { unchecked = 0, checked = 1, indeterminate = 2 };

// A rectangle in pixels, relative to the dialog's client area for controls and
// to the screen for dialogs.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

class Dialog;
namespace detail {
struct DialogCore;
}

// A control of a dialog, named by number. A cheap handle: copy it freely. All
// operations may be called from any thread (see the top of this file).
class Control {
 public:
  int id() const { return id_; }
  bool exists() const;  // the dialog is open and has this control

  // Any control.
  std::wstring text() const;                // edit/static/button/combo field text
  void set_text(const std::wstring& text);  // fires no change event
  // A text too long to show whole: `shown` (cut short) in the control,
  // `whole` for screen readers (the control's description) and on the
  // program's trace (standard error). Fires no change event.
  void set_shortened_text(const std::wstring& shown, const std::wstring& whole);
  // What a screen reader calls the control, for one whose meaning changes
  // (the table gives every control its first name).
  void set_accessible_name(const std::wstring& name);
  bool is_enabled() const;
  void enable(bool on = true);
  bool is_visible() const;  // shown (its own flag; the dialog may be hidden)
  void show(bool on = true);
  void focus();
  bool has_focus() const;
  Rect rect() const;                        // pixels, in the dialog's client area
  void move(const Rect& pixels);

  // Check box.
  Check check() const;
  void set_check(Check state);  // fires no click event

  // Combo box and list box. Indexes are 0-based; -1 means none / not found.
  void reset_content();                 // removes every item (and the combo's text)
  void add_string(const std::wstring& item);  // sorted in when the style says so
  // Makes `items` the list, in one pass with the control frozen (sorted
  // when the style says so): only the differences when few items differ
  // from the list shown. A combo box's field keeps its text.
  void set_items(std::vector<std::wstring> items);
  int count() const;
  int selection() const;
  void set_selection(int index);        // -1 clears; fires no selection event
  std::wstring item_text(int index) const;  // empty when out of range
  int find_exact(const std::wstring& item) const;  // first exact (case-sensitive) match

  // Progress bar.
  void set_range(int lower, int upper);
  void set_position(int position);  // clamped to the range
  int position() const;
  int range_lower() const;
  int range_upper() const;

  // Tab control. The page is a dialog with a child table (dialog_style::child);
  // add_page creates its window inside the tab control, runs its
  // on_init_dialog and adds a tab with the given text. The first page added is
  // selected. Call from the owner's on_init_dialog (or any thread while it is open).
  void add_page(Dialog& page, const std::wstring& tab_text);
  int page_count() const;
  int selected_page() const;       // -1 when none
  void select_page(int index);     // fires no tab-change event

 private:
  friend class Dialog;
  Control(std::shared_ptr<detail::DialogCore> core, int id) : core_(std::move(core)), id_(id) {}
  std::shared_ptr<detail::DialogCore> core_;
  int id_;
};

// Base class of every dialog of the program.
class Dialog {
 public:
  using Handler = std::function<void()>;

  // `table` must outlive the dialog (tables are static data). `owner` is the
  // window the dialog belongs to (centred on it, above it); nullptr for none.
  // While a dialog runs modally its owner takes no input (a dialog without
  // owner counts the program's main window, the oldest open one, as its
  // owner); the program's other windows stay usable.
  // An owned dialog closes with its owner's window (a run of it still going on
  // then returns id_cancel). Changes made through Control never fire handlers.
  Dialog(const resources::DialogTemplate& table, Dialog* owner = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  const resources::DialogTemplate& table() const { return table_; }
  int template_id() const { return table_.id; }
  Dialog* owner() const { return owner_; }

  // Builds the window, runs on_init_dialog, shows it and blocks until
  // end_dialog; returns the result. On the GUI thread this runs a modal loop
  // (loops of dialogs nested this way always unwind innermost first: ending an
  // outer dialog early hides it at once; its window goes and its run_modal
  // returns when the inner ones have returned). On a worker the window is shown by the GUI
  // thread without a nested loop, disabling its owner, and the worker
  // waits; a run ended from one of the dialog's handlers returns once that
  // handler has returned, so the worker may destroy the dialog then. Returns id_cancel at once when the program is closing or when the
  // dialog is already open.
  int run_modal();

  // Ends the modal run with `result` (any thread). Does nothing when the dialog
  // is not open. May be called from on_init_dialog.
  void end_dialog(int result);

  // Builds and shows the window without a modal run (it stays open until
  // end_dialog or destruction). Any thread; returns when it is shown.
  void show_modeless();

  bool is_open() const;  // the window exists (run, modeless or page)

  // The dialog's window (any thread; no effect while it is closed).
  void show(bool on = true);
  bool is_visible() const;
  void minimize();
  void restore();
  bool is_minimized() const;
  void enable(bool on = true);
  bool is_enabled() const;
  void focus();
  void move(const Rect& screen_pixels);  // before it shows (on_init_dialog): it opens there
  Rect rect() const;  // screen pixels
  void set_caption(const std::wstring& caption);
  std::wstring caption() const;
  void set_icon(int icon_resource);  // small and big icon; 141 is the program's icon

  // Converts dialog units of this dialog's font to pixels (any thread; works
  // also while closed, using the toolkit's default dialog font).
  Rect dialog_units_to_pixels(const Rect& units) const;

  Control control(int id) const { return Control(core_, id); }

 protected:
  using Event = ui::Event;
  // Binds a handler to an event of control `id`. Bind in the constructor of
  // the derived class; a later binding for the same event and number
  // replaces the earlier one.
  void bind(Event kind, int id, Handler handler);

  // Called on the GUI thread after the window and its controls are built and
  // before it is shown. Return true (the value is kept for compatibility).
  virtual bool on_init_dialog() { return true; }
  // Button 1 without a handler of its own (and Enter when it is the default).
  virtual void on_ok() { end_dialog(id_ok); }
  // Button 2 without a handler of its own, Escape and the close box.
  virtual void on_cancel() { end_dialog(id_cancel); }

 private:
  friend struct detail::DialogCore;
  const resources::DialogTemplate& table_;
  Dialog* owner_;
  std::shared_ptr<detail::DialogCore> core_;
};

// Whether opening `dialog`'s window now would take the keyboard from another
// window of the program that the user works in, whatever the dialog asks:
// so on Wayland, where the compositor gives every new window the keyboard.
// Elsewhere a dialog opens beside the window in use without taking it. Any
// thread.
bool opening_would_take_keyboard(const Dialog& dialog);

}  // namespace plenwick::ui

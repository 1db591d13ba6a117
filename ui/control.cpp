// Control accessors: a control of an open dialog read and changed by number,
// from any thread (see dialog.h).
#include <wx/gauge.h>
#include <wx/notebook.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>

#include "ui/gtk_details.h"
#include "ui/internal.h"

namespace plenwick::ui {

using detail::DialogCore;
using detail::gui_value;
using detail::to_rect;

namespace {

// The number is looked up inside the GUI call, so a control that does not exist gives the same
// fallback that gui_value is handed.
template <class R, class F>
R control_value(const std::shared_ptr<DialogCore>& core, int id, R fallback, F f) {
  return gui_value<R>(
      [core, id, f, fallback]() -> R {
        wxWindow* w = core->find(id);
        return w ? f(w) : fallback;
      },
      fallback);
}

// Setters: changes made by the program fire no events (some toolkit calls
// echo one, e.g. a combo box's text on a new selection).
template <class F>
void control_post(const std::shared_ptr<DialogCore>& core, int id, F f) {
  // The task holds its own reference to the core and looks the control up only when it runs; a
  // control gone by then is skipped.
  post_to_gui([core, id, f] {
    if (wxWindow* w = core->find(id)) {
      // Counted rather than switched, so that a change nested in another does not end the quiet
      // early.
      ++core->quiet;
      f(w);
      --core->quiet;
    }
  });
}

// Null for a control that holds no items; callers must test it.
wxItemContainer* items_of(wxWindow* w) { return dynamic_cast<wxItemContainer*>(w); }

// Focus may sit on an inner window of a control, so the search climbs from the focused window
// through its parents. It stops at the top-level window, so focus in a dialog does not count for
// the window that owns it.
bool contains_focus(wxWindow* w) {
  for (wxWindow* f = wxWindow::FindFocus(); f != nullptr; f = f->GetParent()) {
    if (f == w) return true;
    if (f->IsTopLevel()) break;
  }
  return false;
}

// A gauge counts from 0, so the range is shifted: 20 to 70 at position 45 becomes range 50, value
// 25.
void apply_progress(wxWindow* w, const DialogCore::Progress& p) {
  auto* gauge = dynamic_cast<wxGauge*>(w);
  if (gauge == nullptr) return;
  // Widened before subtracting: -2000000000 to 2000000000 spans 4000000000, more than an int
  // holds.
  const long long span = static_cast<long long>(p.upper) - p.lower;
  // An empty or reversed range shows an empty bar. A span too large for the gauge is scaled down
  // to it: position 0 in the range above gives 2000000000 * 2147483647 / 4000000000 = 1073741823.
  // The product fits 64 bits because callers clamp the position into the range first.
  if (span <= 0 || span > INT32_MAX) {
    gauge->SetValue(0);
    gauge->SetRange(span <= 0 ? 1 : INT32_MAX);
    gauge->SetValue(span <= 0 ? 0 : static_cast<int>((static_cast<long long>(p.position) - p.lower) *
                                                      INT32_MAX / span));
    return;
  }
  gauge->SetValue(0);  // the toolkit refuses a range below the current value
  gauge->SetRange(static_cast<int>(span));
  gauge->SetValue(static_cast<int>(static_cast<long long>(p.position) - p.lower));
}

}  // namespace

namespace detail {

void trace_whole_text(const wxString& whole) {
  std::cerr << "Plenwick: " << whole.utf8_str().data() << std::endl;
}

}  // namespace detail

// ---- Control -------------------------------------------------------------------

bool Control::exists() const {
  // Reaching the lambda is the answer: it runs only when the control was found.
  return control_value(core_, id_, false, [](wxWindow*) { return true; });
}

std::wstring Control::text() const {
  return control_value(core_, id_, std::wstring(), [](wxWindow* w) {
    // Edit fields and combo boxes keep their contents apart from the label, so they are asked
    // first.
    if (auto* entry = dynamic_cast<wxTextEntry*>(w)) return entry->GetValue().ToStdWstring();
    return w->GetLabel().ToStdWstring();
  });
}

void Control::set_text(const std::wstring& value) {
  auto core = core_;
  control_post(core_, id_, [value, core](wxWindow* w) {
    if (auto* entry = dynamic_cast<wxTextEntry*>(w)) {
      // ChangeValue sends no text event, unlike SetValue.
      entry->ChangeValue(wxString(value));
    } else {
      w->SetLabel(wxString(value));
    }
    // The text of an alert arrived: a screen reader reads the new words.
    if (w == core->alert_text()) core->describe_alert();
  });
}

// Two tasks are posted; calls from one thread keep their order, so the description is set after
// the short text.
void Control::set_shortened_text(const std::wstring& shown, const std::wstring& whole) {
  set_text(shown);
  // Shared, so that copying the task copies a pointer and not the text.
  auto text = std::make_shared<const std::wstring>(whole);
  control_post(core_, id_, [text](wxWindow* w) {
    const wxString said(*text);
    detail::gtk::set_accessible_description(detail::gtk::keyboard_widget(w->GetHandle()), said.utf8_str());
    detail::trace_whole_text(said);
  });
}

void Control::set_accessible_name(const std::wstring& name) {
  control_post(core_, id_, [name](wxWindow* w) {
    detail::gtk::set_accessible_name(w->GetHandle(), wxString(name).utf8_str());
  });
}

bool Control::is_enabled() const {
  // The control's own state: it stays true while only a parent is disabled.
  return control_value(core_, id_, false, [](wxWindow* w) { return w->IsThisEnabled(); });
}

void Control::enable(bool on) {
  control_post(core_, id_, [on](wxWindow* w) { w->Enable(on); });
}

bool Control::is_visible() const {
  // Likewise the control's own flag, true even inside a hidden parent.
  return control_value(core_, id_, false, [](wxWindow* w) { return w->IsShown(); });
}

void Control::show(bool on) {
  control_post(core_, id_, [on](wxWindow* w) { w->Show(on); });
}

void Control::focus() {
  control_post(core_, id_, [](wxWindow* w) { w->SetFocus(); });
}

bool Control::has_focus() const {
  return control_value(core_, id_, false, [](wxWindow* w) { return contains_focus(w); });
}

Rect Control::rect() const {
  return control_value(core_, id_, Rect{}, [](wxWindow* w) { return to_rect(w->GetRect()); });
}

void Control::move(const Rect& r) {
  // The toolkit takes -1 in any of these as "default", not as a number of pixels.
  control_post(core_, id_, [r](wxWindow* w) { w->SetSize(r.x, r.y, r.width, r.height); });
}

Check Control::check() const {
  return control_value(core_, id_, Check::unchecked, [](wxWindow* w) {
    auto* box = dynamic_cast<wxCheckBox*>(w);
    if (box == nullptr) return Check::unchecked;
    switch (box->Get3StateValue()) {
      case wxCHK_CHECKED:
        return Check::checked;
      case wxCHK_UNDETERMINED:
        return Check::indeterminate;
      default:
        return Check::unchecked;
    }
  });
}

void Control::set_check(Check state) {
  control_post(core_, id_, [state](wxWindow* w) {
    auto* box = dynamic_cast<wxCheckBox*>(w);
    if (box == nullptr) return;
    // The undetermined state is accepted only by a box created with wxCHK_3STATE, as
    // make_check_box does.
    box->Set3StateValue(state == Check::checked         ? wxCHK_CHECKED
                        : state == Check::indeterminate ? wxCHK_UNDETERMINED
                                                        : wxCHK_UNCHECKED);
  });
}

void Control::reset_content() {
  auto core = core_;
  control_post(core_, id_, [core](wxWindow* w) {
    detail::clear_items(*core, w);
    // The text in a combo box's field is separate from its list and is cleared on its own.
    if (auto* combo = dynamic_cast<wxComboBox*>(w)) combo->ChangeValue(wxString());
  });
}

void Control::add_string(const std::wstring& item) {
  auto core = core_;
  // The dialog layer keeps sorted lists in order, so the new item is not necessarily the last.
  control_post(core_, id_, [item, core](wxWindow* w) { detail::add_item(*core, w, wxString(item)); });
}

void Control::set_items(std::vector<std::wstring> items) {
  auto core = core_;
  auto shared = std::make_shared<const std::vector<std::wstring>>(std::move(items));
  control_post(core_, id_, [shared, core](wxWindow* w) {
    detail::set_items(*core, w, *shared);
  });
}

int Control::count() const {
  return control_value(core_, id_, 0, [](wxWindow* w) {
    auto* items = items_of(w);
    return items ? static_cast<int>(items->GetCount()) : 0;
  });
}

int Control::selection() const {
  return control_value(core_, id_, -1, [](wxWindow* w) {
    auto* items = items_of(w);
    return items ? items->GetSelection() : -1;
  });
}

void Control::set_selection(int index) {
  control_post(core_, id_, [index](wxWindow* w) {
    auto* items = items_of(w);
    if (items == nullptr) return;
    // Checked when the task runs, because calls queued earlier may have changed the count. With 3
    // items, index 3 or -1 clears the selection, and a combo box's text with it.
    if (index < 0 || index >= static_cast<int>(items->GetCount())) {
      items->SetSelection(wxNOT_FOUND);
      if (auto* combo = dynamic_cast<wxComboBox*>(w)) combo->ChangeValue(wxString());
      return;
    }
    items->SetSelection(index);
  });
}

std::wstring Control::item_text(int index) const {
  return control_value(core_, id_, std::wstring(), [index](wxWindow* w) {
    auto* items = items_of(w);
    // Count and text are read in one GUI call, so the list cannot change between the check and the
    // read.
    if (items == nullptr || index < 0 || index >= static_cast<int>(items->GetCount())) {
      return std::wstring();
    }
    return items->GetString(static_cast<unsigned>(index)).ToStdWstring();
  });
}

int Control::find_exact(const std::wstring& item) const {
  auto core = core_;
  return control_value(core_, id_, -1, [item, core](wxWindow* w) { return detail::find_item(*core, w, wxString(item)); });
}

void Control::set_range(int lower, int upper) {
  // Posted directly because the range lives in the core's progress record; the gauge is only
  // redrawn from it.
  post_to_gui([core = core_, id = id_, lower, upper] {
    wxWindow* w = core->find(id);
    auto it = core->progress.find(id);
    if (w == nullptr || it == core->progress.end()) return;
    auto& p = it->second;
    p.lower = lower;
    p.upper = upper;
    // std::clamp needs its bounds in order, hence min and max for a reversed range. Position 80
    // becomes 50 when the range changes to 0 to 50, or to 50 to 0.
    p.position = std::clamp(p.position, std::min(lower, upper), std::max(lower, upper));
    apply_progress(w, p);
  });
}

void Control::set_position(int position) {
  post_to_gui([core = core_, id = id_, position] {
    wxWindow* w = core->find(id);
    auto it = core->progress.find(id);
    if (w == nullptr || it == core->progress.end()) return;
    auto& p = it->second;
    // The stored position is limited too: 120 in a range of 0 to 100 reads back as 100.
    p.position = std::clamp(position, std::min(p.lower, p.upper), std::max(p.lower, p.upper));
    apply_progress(w, p);
  });
}

namespace {

// One value of a progress bar's state, 0 for a control that is not one.
int progress_value(const std::shared_ptr<detail::DialogCore>& core, int id,
                   int detail::DialogCore::Progress::*field) {
  // Read from the record, since the gauge holds shifted or scaled numbers.
  return gui_value<int>(
      [core, id, field] {
        auto it = core->progress.find(id);
        return it == core->progress.end() ? 0 : it->second.*field;
      },
      0);
}

}  // namespace

int Control::position() const { return progress_value(core_, id_, &detail::DialogCore::Progress::position); }

int Control::range_lower() const { return progress_value(core_, id_, &detail::DialogCore::Progress::lower); }

int Control::range_upper() const { return progress_value(core_, id_, &detail::DialogCore::Progress::upper); }

void Control::add_page(Dialog& page, const std::wstring& tab_text) {
  auto page_core = DialogCore::of(page);
  // Waits, unlike the setters, so the page is in place when this returns, unless one of the checks
  // below stops it or the program is closing.
  call_on_gui([core = core_, id = id_, page_core, tab_text] {
    auto* book = dynamic_cast<wxNotebook*>(core->find(id));
    // A page that already has a window is left alone, so adding it twice has no effect.
    if (book == nullptr || page_core->window != nullptr) return;
    if (!page_core->open_window(detail::RunMode::page, book) || page_core->window == nullptr) return;
    ++core->quiet;
    // The last argument selects the first page added; later ones leave the selection as it is.
    book->AddPage(page_core->window, wxString(tab_text), book->GetPageCount() == 0);
    --core->quiet;
    // Recorded only once the page is in the notebook.
    core->pages.push_back(page_core);
  });
}

int Control::page_count() const {
  return control_value(core_, id_, 0, [](wxWindow* w) {
    auto* book = dynamic_cast<wxNotebook*>(w);
    return book ? static_cast<int>(book->GetPageCount()) : 0;
  });
}

int Control::selected_page() const {
  return control_value(core_, id_, -1, [](wxWindow* w) {
    auto* book = dynamic_cast<wxNotebook*>(w);
    return book ? book->GetSelection() : -1;
  });
}

void Control::select_page(int index) {
  control_post(core_, id_, [index](wxWindow* w) {
    auto* book = dynamic_cast<wxNotebook*>(w);
    if (book && index >= 0 && index < static_cast<int>(book->GetPageCount())) {
      // ChangeSelection sends no page events, unlike SetSelection. An index out of range leaves
      // the current page, whereas set_selection clears.
      book->ChangeSelection(static_cast<size_t>(index));
    }
  });
}

}  // namespace plenwick::ui

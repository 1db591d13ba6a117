#include "ui/drop_down_combo_box.h"

#include <wx/weakref.h>

#include <string>
#include <utility>

#include "ui/drop_down_list.h"

namespace plenwick::ui::detail {

DropDownComboBox::DropDownComboBox(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos,
                                   const wxSize& size)
    : wxComboBox(parent, id, text, pos, size, 0, nullptr, wxCB_DROPDOWN) {
  gtk::take_over_drop_down(GetHandle(), [this] { Popup(); });
  gtk::enable_drop_down(GetHandle(), false);
  // Typing ends the selection, as in the toolkit's own combo box.
  Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
    if (!picking_) selected_ = -1;
    event.Skip();
  });
}

void DropDownComboBox::replace_rows(std::vector<wxString> rows) {
  rows_ = std::move(rows);
  selected_ = -1;
  rows_changed();
}

// A list shown holds the rows as they were when it opened: it closes. The
// arrow takes clicks while there are rows to show.
void DropDownComboBox::rows_changed() {
  gtk::close_drop_down_list(GetHandle());
  gtk::enable_drop_down(GetHandle(), !rows_.empty());
}

unsigned int DropDownComboBox::GetCount() const { return static_cast<unsigned int>(rows_.size()); }

wxString DropDownComboBox::GetString(unsigned int n) const { return n < rows_.size() ? rows_[n] : wxString(); }

void DropDownComboBox::SetString(unsigned int n, const wxString& text) {
  if (n >= rows_.size()) return;
  rows_[n] = text;
  rows_changed();
}

int DropDownComboBox::FindString(const wxString& text, bool case_sensitive) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].IsSameAs(text, case_sensitive)) return static_cast<int>(i);
  }
  return wxNOT_FOUND;
}

int DropDownComboBox::GetSelection() const {
  const bool shown = selected_ >= 0 && static_cast<size_t>(selected_) < rows_.size() && GetValue() == rows_[selected_];
  return shown ? selected_ : wxNOT_FOUND;
}

void DropDownComboBox::SetSelection(int n) {
  if (n < 0 || static_cast<size_t>(n) >= rows_.size()) {
    selected_ = -1;
    return;
  }
  GTKDisableEvents();
  selected_ = n;
  ChangeValue(rows_[n]);
  GTKEnableEvents();
}

void DropDownComboBox::Popup() {
  std::vector<std::string> texts;
  texts.reserve(rows_.size());
  for (const wxString& row : rows_) texts.emplace_back(row.utf8_str());
  const int current = GetSelection() >= 0 ? selected_ : FindString(GetValue(), true);
  gtk::open_drop_down_list(GetHandle(), texts, current, [weak = wxWeakRef<DropDownComboBox>(this)](int index) {
    if (weak) weak->pick(index);
  });
}

void DropDownComboBox::Dismiss() { gtk::close_drop_down_list(GetHandle()); }

// A row picked in the list: the field shows it, then the text and the
// selection change are told, in the order the toolkit's own box tells them.
void DropDownComboBox::pick(int index) {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
  const wxString text = rows_[index];
  GTKDisableEvents();
  ChangeValue(text);
  GTKEnableEvents();
  SetInsertionPointEnd();
  picking_ = true;
  selected_ = index;
  wxCommandEvent typed(wxEVT_TEXT, GetId());
  typed.SetEventObject(this);
  typed.SetString(text);
  HandleWindowEvent(typed);
  picking_ = false;
  wxCommandEvent chosen(wxEVT_COMBOBOX, GetId());
  chosen.SetEventObject(this);
  chosen.SetInt(index);
  chosen.SetString(text);
  HandleWindowEvent(chosen);
}

int DropDownComboBox::DoInsertItems(const wxArrayStringsAdapter& items, unsigned int pos, void**,
                                    wxClientDataType) {
  if (pos > rows_.size()) pos = static_cast<unsigned int>(rows_.size());
  std::vector<wxString> coming;
  coming.reserve(items.GetCount());
  for (size_t i = 0; i < items.GetCount(); ++i) coming.push_back(items[i]);
  rows_.insert(rows_.begin() + pos, coming.begin(), coming.end());
  if (selected_ >= static_cast<int>(pos)) selected_ += static_cast<int>(coming.size());
  rows_changed();
  return static_cast<int>(pos + coming.size()) - 1;
}

// The rows carry no data of the toolkit's.
void DropDownComboBox::DoSetItemClientData(unsigned int, void*) {}
void* DropDownComboBox::DoGetItemClientData(unsigned int) const { return nullptr; }

void DropDownComboBox::DoClear() {
  rows_.clear();
  selected_ = -1;
  rows_changed();
}

void DropDownComboBox::DoDeleteOneItem(unsigned int n) {
  if (n >= rows_.size()) return;
  rows_.erase(rows_.begin() + n);
  if (selected_ == static_cast<int>(n)) {
    selected_ = -1;
  } else if (selected_ > static_cast<int>(n)) {
    --selected_;
  }
  rows_changed();
}

// The rows do not widen the box: the list shows a long row cut short.
wxSize DropDownComboBox::DoGetBestSize() const { return wxControl::DoGetBestSize(); }

}  // namespace plenwick::ui::detail

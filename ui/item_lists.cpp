// The items of combo boxes and list boxes. The dialog layer keeps a record of
// each control's items with their order keys and places the items of a
// sorted control itself, in the order of the user's collation without
// regard to case (ties in code-point order): a whole list goes in at once and
// a changed list changes by its differences only. (A toolkit control that
// sorts inserts one item at a time and reads its items back by walking its
// rows: each of these costs time that grows with the list.) A combo box keeps
// its rows itself (ui/drop_down_combo_box.h).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/drop_down_combo_box.h"
#include "ui/gtk_details.h"
#include "ui/internal.h"

namespace plenwick::ui::detail {
namespace {

ItemRecord record_of(const wxString& text) {
  ItemRecord item{text, std::string(text.utf8_str()), {}};
  item.key = gtk::collation_key(item.utf8.c_str());
  return item;
}

bool before(const ItemRecord& a, const ItemRecord& b) {
  if (a.key != b.key) return a.key < b.key;
  return a.utf8 < b.utf8;
}

// Up to this many differences a list changes item by item; beyond, it is
// filled anew.
constexpr size_t few_changes = 64;

// The combo box's field keeps its text whatever happens to the list.
class FieldKept {
 public:
  explicit FieldKept(wxWindow* w) : combo_(dynamic_cast<wxComboBox*>(w)) {
    if (combo_ != nullptr) text_ = combo_->GetValue();
  }
  ~FieldKept() {
    if (combo_ != nullptr && combo_->GetValue() != text_) combo_->ChangeValue(text_);
  }
  FieldKept(const FieldKept&) = delete;
  FieldKept& operator=(const FieldKept&) = delete;

 private:
  wxComboBox* combo_;
  wxString text_;
};

// From this many items on, filling a list shows the busy cursor.
constexpr size_t long_list = 2000;

void fill_anew(wxWindow* w, wxItemContainer& items, const std::vector<ItemRecord>& wanted) {
  // A combo box takes its rows without the toolkit's work (nor its field's).
  if (auto* combo = dynamic_cast<DropDownComboBox*>(w)) {
    std::vector<wxString> rows;
    rows.reserve(wanted.size());
    for (const ItemRecord& item : wanted) rows.push_back(item.text);
    combo->replace_rows(std::move(rows));
    return;
  }
  std::optional<wxBusyCursor> busy;
  if (wanted.size() >= long_list) busy.emplace();
  FieldKept field(w);
  w->Freeze();
  wxArrayString all;
  all.reserve(wanted.size());
  for (const ItemRecord& item : wanted) all.push_back(item.text);
  items.Clear();
  if (!all.empty()) items.Append(all);
  w->Thaw();
}

// Changes a sorted list from `present` into `wanted` (both sorted) when few
// items differ; false, with nothing changed, when many do.
bool change_by_differences(wxWindow* w, wxItemContainer& items, const std::vector<ItemRecord>& present,
                           const std::vector<ItemRecord>& wanted) {
  std::vector<unsigned> gone;    // indexes in `present`
  std::vector<unsigned> coming;  // indexes in `wanted`
  size_t p = 0;
  size_t q = 0;
  while (p < present.size() || q < wanted.size()) {
    if (q == wanted.size() || (p < present.size() && before(present[p], wanted[q]))) {
      gone.push_back(static_cast<unsigned>(p++));
    } else if (p == present.size() || before(wanted[q], present[p])) {
      coming.push_back(static_cast<unsigned>(q++));
    } else {
      ++p;
      ++q;
    }
    if (gone.size() + coming.size() > few_changes) return false;
  }
  if (gone.empty() && coming.empty()) return true;
  FieldKept field(w);
  w->Freeze();
  // The last first, so the indexes still to go stay valid; then the new
  // items in order, each at its final place.
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) items.Delete(*it);
  for (unsigned index : coming) items.Insert(wanted[index].text, index);
  w->Thaw();
  return true;
}

}  // namespace

bool keeps_sorted(const DialogCore& core, wxWindow* w) {
  auto it = core.templates.find(w);
  return it != core.templates.end() && (it->second->styles & resources::style::sorted) != 0;
}

void clear_items(DialogCore& core, wxWindow* w) {
  if (auto* items = dynamic_cast<wxItemContainer*>(w)) items->Clear();
  core.items.erase(w);
}

void add_item(DialogCore& core, wxWindow* w, const wxString& text) {
  auto* items = dynamic_cast<wxItemContainer*>(w);
  if (items == nullptr) return;
  std::vector<ItemRecord>& record = core.items[w];
  ItemRecord item = record_of(text);
  const auto place = keeps_sorted(core, w) ? std::upper_bound(record.begin(), record.end(), item, before)
                                           : record.end();
  const auto index = static_cast<unsigned>(place - record.begin());
  items->Insert(text, index);
  record.insert(place, std::move(item));
}

void set_items(DialogCore& core, wxWindow* w, const std::vector<std::wstring>& texts) {
  auto* items = dynamic_cast<wxItemContainer*>(w);
  if (items == nullptr) return;
  std::vector<ItemRecord> wanted;
  wanted.reserve(texts.size());
  for (const std::wstring& text : texts) wanted.push_back(record_of(wxString(text)));
  std::vector<ItemRecord>& record = core.items[w];
  if (keeps_sorted(core, w)) {
    std::stable_sort(wanted.begin(), wanted.end(), before);
    if (!change_by_differences(w, *items, record, wanted)) fill_anew(w, *items, wanted);
  } else {
    fill_anew(w, *items, wanted);
  }
  record = std::move(wanted);
}

int find_item(const DialogCore& core, wxWindow* w, const wxString& text) {
  auto it = core.items.find(w);
  if (it == core.items.end()) return -1;
  const std::vector<ItemRecord>& record = it->second;
  if (keeps_sorted(core, w)) {
    const ItemRecord item = record_of(text);
    const auto place = std::lower_bound(record.begin(), record.end(), item, before);
    return place != record.end() && place->text == text ? static_cast<int>(place - record.begin()) : -1;
  }
  for (size_t i = 0; i < record.size(); ++i) {
    if (record[i].text == text) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace plenwick::ui::detail

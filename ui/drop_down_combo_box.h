// The dialog layer's combo box: GTK's combo box with its field and button,
// whose rows the control keeps itself and shows in a drop-down list of its
// own (ui/drop_down_list.h). GTK's list stays empty, so changing the rows
// costs no toolkit work at all, and opening the list costs only handing
// their texts over.
#pragma once

#include <wx/combobox.h>

#include <vector>

namespace plenwick::ui::detail {

class DropDownComboBox : public wxComboBox {
 public:
  DropDownComboBox(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos, const wxSize& size);

  // Makes `rows` the rows, at once.
  void replace_rows(std::vector<wxString> rows);

  unsigned int GetCount() const override;
  wxString GetString(unsigned int n) const override;
  void SetString(unsigned int n, const wxString& text) override;
  int FindString(const wxString& text, bool case_sensitive = false) const override;
  // The row last picked or selected, while the field still shows it; -1
  // once the user has typed.
  int GetSelection() const override;
  void SetSelection(int n) override;
  using wxComboBox::SetSelection;  // of the field's text
  void Popup() override;
  void Dismiss() override;

 protected:
  int DoInsertItems(const wxArrayStringsAdapter& items, unsigned int pos, void** client_data,
                    wxClientDataType type) override;
  void DoSetItemClientData(unsigned int n, void* client_data) override;
  void* DoGetItemClientData(unsigned int n) const override;
  void DoClear() override;
  void DoDeleteOneItem(unsigned int n) override;
  wxSize DoGetBestSize() const override;

 private:
  void rows_changed();
  void pick(int index);

  std::vector<wxString> rows_;
  int selected_ = -1;
  bool picking_ = false;
};

}  // namespace plenwick::ui::detail

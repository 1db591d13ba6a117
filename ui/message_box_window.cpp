#include "ui/message_box.h"

#include <algorithm>
#include <array>

#include "ui/dialog.h"
#include "ui/internal.h"

namespace plenwick::ui {
namespace {

constexpr int message_text_id = 100;

// The table of a message box; it has to exist before the Dialog base, so it
// sits in a base class of its own.
struct MessageBoxTable {
  explicit MessageBoxTable(const std::wstring& message) : text(message) {
    controls[0] = {message_text_id, resources::ControlKind::static_text, L"", 0, 0, 10, 8};
    controls[1] = {id_ok, resources::ControlKind::push_button, L"OK", 0, 0, 50, 14,
                   resources::style::default_button};
    table = {message_box_template_id, application_name, 120, 50,
             resources::dialog_style::caption | resources::dialog_style::system_menu |
                 resources::dialog_style::alert,
             controls};
  }
  std::wstring text;
  std::array<resources::ControlTemplate, 2> controls;
  resources::DialogTemplate table;
};

// Breaks each line of `text` at spaces so that no line is wider than
// `limit` pixels; a word wider than that (a long path) is broken where the
// width runs out.
wxString wrap_text(wxDC& dc, const wxString& text, int limit) {
  wxString wrapped;
  const wxArrayString lines = wxSplit(text, '\n', '\0');
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l > 0) wrapped += '\n';
    wxString line;
    for (wxUniChar c : lines[l]) {
      const wxString longer = line + c;
      if (line.empty() || dc.GetTextExtent(longer).x <= limit) {
        line = longer;
        continue;
      }
      // Too wide: break after the last space, or here inside a long word.
      const int space = line.Find(' ', true);
      if (c == ' ') {
        wrapped += line + '\n';
        line.clear();
      } else if (space != wxNOT_FOUND && space > 0) {
        wrapped += line.Left(space) + '\n';
        line = line.Mid(space + 1) + c;
      } else {
        wrapped += line + '\n';
        line = c;
      }
    }
    wrapped += line;
  }
  return wrapped;
}

class MessageBoxDialog : private MessageBoxTable, public Dialog {
 public:
  MessageBoxDialog(const Dialog* owner, const std::wstring& message)
      : MessageBoxTable(message), Dialog(MessageBoxTable::table, const_cast<Dialog*>(owner)) {}

 protected:
  // Sizes the box to its text, wrapped at a readable width: the text at the
  // top, "OK" centred below it.
  bool on_init_dialog() override {
    auto core = detail::DialogCore::of(*this);
    wxWindow* window = core->window;
    auto* label = dynamic_cast<wxStaticText*>(core->find(message_text_id));
    wxWindow* ok = core->find(id_ok);
    if (window == nullptr || label == nullptr || ok == nullptr) return true;
    wxClientDC dc(label);
    dc.SetFont(label->GetFont());
    const int limit = std::min(window->ConvertDialogToPixels(wxSize(wrap_units, 0)).x,
                               wxGetDisplaySize().x * 2 / 3);
    const wxString wrapped = wrap_text(dc, wxString(text), limit);
    label->SetLabelText(wrapped);
    const wxSize extent = dc.GetMultiLineTextExtent(wrapped);
    const int margin = window->ConvertDialogToPixels(wxSize(7, 7)).x;
    const wxSize button = ok->GetSize();
    const int width = std::max({extent.x + 2 * margin, button.x + 2 * margin, 220});
    label->SetSize(margin, margin, extent.x, extent.y);
    ok->SetSize((width - button.x) / 2, 2 * margin + extent.y, button.x, button.y);
    window->SetClientSize(width, 3 * margin + extent.y + button.y);
    ok->SetFocus();
    return true;
  }

 private:
  static constexpr int wrap_units = 240;  // about 60 average characters
};

}  // namespace

namespace detail {

int show_message_box(const Dialog* owner, const std::wstring& text) {
  MessageBoxDialog box(owner, text);
  box.run_modal();  // OK, Escape and the close box all mean the user has seen it
  return closing() ? id_cancel : id_ok;
}

}  // namespace detail
}  // namespace plenwick::ui

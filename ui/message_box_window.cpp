#include "ui/message_box.h"

#include <algorithm>
#include <vector>
#include <array>
#include <cstddef>

#include "base/shortened_text.h"
#include "ui/dialog.h"
#include "ui/internal.h"

namespace plenwick::ui {
namespace {

constexpr int message_text_id = 100;

// The table of a message box or question; it has to exist before the Dialog
// base, so it sits in a base class of its own. A message box has one
// button, "OK"; a question has its own row of buttons, the first the default.
struct MessageBoxTable {
  MessageBoxTable(int template_id, const std::wstring& message, const std::vector<std::wstring>& button_texts)
      : text(message), buttons(button_texts) {
    controls.push_back({message_text_id, resources::ControlKind::static_text, L"", 0, 0, 10, 8});
    if (buttons.empty()) {
      controls.push_back({id_ok, resources::ControlKind::push_button, L"OK", 0, 0, 50, 14,
                          resources::style::default_button});
    }
    for (size_t i = 0; i < buttons.size(); ++i) {
      controls.push_back({question_button_id(static_cast<int>(i)), resources::ControlKind::push_button,
                          buttons[i].c_str(), 0, 0, 50, 14,
                          i == 0 ? resources::style::default_button : resources::style::none});
    }
    table = {template_id, application_name, 120, 50,
             resources::dialog_style::caption | resources::dialog_style::system_menu |
                 resources::dialog_style::alert,
             controls};
  }
  std::wstring text;
  std::vector<std::wstring> buttons;
  std::vector<resources::ControlTemplate> controls;
  resources::DialogTemplate table;
};

// What a box shows at most: lines of the text are cut at this many
// characters, and the wrapped text at this many lines (about what a screen
// holds); "…" marks what is left out. The whole text goes to the trace and
// to assistive technology.
constexpr std::size_t shown_line_characters = 2000;
constexpr std::size_t shown_lines = 40;

// Breaks each line of `text` at spaces so that no line is wider than
// `limit` pixels; a word wider than that (a long path) is broken where the
// width runs out. Each line is measured once.
wxString wrap_text(wxDC& dc, const wxString& text, int limit) {
  wxString wrapped;
  const wxArrayString lines = wxSplit(text, '\n', '\0');
  for (size_t l = 0; l < lines.size(); ++l) {
    if (l > 0) wrapped += '\n';
    const wxString& line = lines[l];
    wxArrayInt ends;  // ends[i]: the width of the first i + 1 characters
    if (line.empty() || !dc.GetPartialTextExtents(line, ends) || ends.size() != line.length()) {
      wrapped += line;
      continue;
    }
    const auto width_of = [&ends](size_t from, size_t to) {  // characters [from, to]
      return ends[to] - (from > 0 ? ends[from - 1] : 0);
    };
    size_t start = 0;
    size_t space = wxString::npos;  // the last space of the line being built
    for (size_t i = 0; i < line.length(); ++i) {
      const bool blank = line[i] == ' ';
      if (i == start || width_of(start, i) <= limit) {
        if (blank) space = i;
        continue;
      }
      // Too wide: break after the last space, or here inside a long word.
      if (blank) {
        wrapped += line.Mid(start, i - start) + '\n';
        start = i + 1;
        space = wxString::npos;
      } else if (space != wxString::npos && space > start) {
        wrapped += line.Mid(start, space - start) + '\n';
        start = space + 1;
        space = wxString::npos;
        for (size_t k = start; k < i; ++k)
          if (line[k] == ' ') space = k;
      } else {
        wrapped += line.Mid(start, i - start) + '\n';
        start = i;
        space = wxString::npos;
      }
    }
    wrapped += line.Mid(start);
  }
  return wrapped;
}

// The first `count` lines of `text`, the last one ending in "…" when lines
// were left out.
wxString first_lines(const wxString& text, std::size_t count) {
  return wxString(shortened_text(text.ToStdWstring(), text.length(), count));
}

class MessageBoxDialog : private MessageBoxTable, public Dialog {
 public:
  MessageBoxDialog(const Dialog* owner, const std::wstring& message,
                   const std::vector<std::wstring>& button_texts = {})
      : MessageBoxTable(button_texts.empty() ? message_box_template_id : question_box_template_id, message,
                        button_texts),
        Dialog(MessageBoxTable::table, const_cast<Dialog*>(owner)) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      const int id = question_button_id(static_cast<int>(i));
      bind(Event::click, id, [this, id] { end_dialog(id); });
    }
  }

 protected:
  // Sizes the box to its text, wrapped at a readable width: the text at the
  // top, the buttons centred in a row below it.
  bool on_init_dialog() override {
    auto core = detail::DialogCore::of(*this);
    wxWindow* window = core->window;
    auto* label = dynamic_cast<wxStaticText*>(core->find(message_text_id));
    std::vector<wxWindow*> row;
    if (buttons.empty()) row.push_back(core->find(id_ok));
    for (size_t i = 0; i < buttons.size(); ++i) row.push_back(core->find(question_button_id(static_cast<int>(i))));
    if (window == nullptr || label == nullptr || row.empty() ||
        std::find(row.begin(), row.end(), nullptr) != row.end())
      return true;
    wxClientDC dc(label);
    dc.SetFont(label->GetFont());
    const int limit = std::min(window->ConvertDialogToPixels(wxSize(wrap_units, 0)).x,
                               wxGetDisplaySize().x * 2 / 3);
    const wxString shown = wxString(shortened_text(text, shown_line_characters, shown_lines));
    const wxString all_lines = wrap_text(dc, shown, limit);
    const wxString wrapped = first_lines(all_lines, shown_lines);
    label->SetLabelText(wrapped);
    if (shown != wxString(text) || wrapped != all_lines) {
      // Cut for the screen: the whole text for a screen reader and the trace.
      core->alert_description = wxString(text);
      detail::trace_whole_text(core->alert_description);
    }
    const wxSize extent = dc.GetMultiLineTextExtent(wrapped);
    const int margin = window->ConvertDialogToPixels(wxSize(7, 7)).x;
    int row_width = 0, row_height = 0;
    for (wxWindow* button : row) {
      // A button as wide as its caption needs, and no narrower than OK's.
      button->SetSize(std::max(button->GetSize().x, button->GetBestSize().x), button->GetSize().y);
      row_width += button->GetSize().x + (row_width > 0 ? margin : 0);
      row_height = std::max(row_height, button->GetSize().y);
    }
    const int width = std::max({extent.x + 2 * margin, row_width + 2 * margin, 220});
    label->SetSize(margin, margin, extent.x, extent.y);
    int x = (width - row_width) / 2;
    for (wxWindow* button : row) {
      button->SetSize(x, 2 * margin + extent.y, button->GetSize().x, button->GetSize().y);
      x += button->GetSize().x + margin;
    }
    window->SetClientSize(width, 3 * margin + extent.y + row_height);
    row.front()->SetFocus();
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

int ask_question(const Dialog* owner, const std::wstring& text, const std::vector<std::wstring>& buttons,
                 int cancel_index) {
  if (closing()) return -1;
  MessageBoxDialog box(owner, text, buttons);
  const int result = box.run_modal();
  if (closing()) return -1;
  for (size_t i = 0; i < buttons.size(); ++i)
    if (result == question_button_id(static_cast<int>(i))) return static_cast<int>(i);
  return cancel_index;  // Escape, the close box
}

}  // namespace plenwick::ui

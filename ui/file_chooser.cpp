#include "ui/file_chooser.h"

#include <wx/filedlg.h>
#include <wx/filename.h>

#include "ui/internal.h"

namespace plenwick::ui {
namespace {

wxWindow* owner_window(const Dialog* owner) {
  if (owner == nullptr) return nullptr;
  wxWindow* w = detail::DialogCore::of(*owner)->window;
  return w ? wxGetTopLevelParent(w) : nullptr;
}

std::wstring with_default_extension(std::wstring path, const std::wstring& extension) {
  if (path.empty() || extension.empty()) return path;
  if (wxFileName(wxString(path)).GetExt().empty() && path.back() != L'.') path += L"." + extension;
  return path;
}

// Shows the toolkit's chooser (GUI thread) and returns the path, empty when cancelled.
std::wstring show_chooser(const Dialog* owner, const FileChooserOptions& options, long style) {
  const wxString wildcard =
      options.filter.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : wxString(options.filter);
  const wxString title = options.title.empty() ? wxString(wxFileSelectorPromptStr) : wxString(options.title);
  wxFileDialog chooser(owner_window(owner), title, wxString(), wxString(options.default_name), wildcard,
                       style);
  // The chooser keeps its owner from input, not the program's other windows
  // (they sit in window groups of their own, out of reach of its grab).
  detail::ExternalModal over_owner(owner, &chooser);
  return chooser.ShowModal() == wxID_OK ? chooser.GetPath().ToStdWstring() : std::wstring();
}

std::wstring choose(const Dialog* owner, const FileChooserOptions& options, long style) {
  if (closing()) return {};
  if (auto* hook = detail::seam_hook()) {
    if (auto answer = hook->file_chooser()) return *answer;
  }
  if (is_gui_thread()) return show_chooser(owner, options, style);
  // A worker waits; the path lives in shared state in case a closing releases it early.
  auto result = std::make_shared<std::wstring>();
  const bool ran = call_on_gui([result, owner, options, style] { *result = show_chooser(owner, options, style); });
  return ran ? *result : std::wstring();
}

}  // namespace

std::wstring choose_file_to_open(const Dialog* owner, const FileChooserOptions& options) {
  return choose(owner, options, wxFD_OPEN);
}

std::wstring choose_file_to_save(const Dialog* owner, const FileChooserOptions& options) {
  return with_default_extension(choose(owner, options, wxFD_SAVE | wxFD_OVERWRITE_PROMPT),
                                options.default_extension);
}

}  // namespace plenwick::ui

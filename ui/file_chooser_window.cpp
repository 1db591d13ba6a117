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

// Shows the toolkit's chooser (GUI thread) and returns the path, empty when cancelled.
std::wstring show_chooser(const Dialog* owner, const FileChooserOptions& options, long style) {
  const wxString wildcard =
      options.filter.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : wxString(options.filter);
  const wxString title = options.title.empty() ? wxString(wxFileSelectorPromptStr) : wxString(options.title);
  wxFileDialog chooser(owner_window(owner), title, wxString(options.default_folder), wxString(options.default_name),
                       wildcard, style);
  // The chooser keeps its owner from input, not the program's other windows
  // (they sit in window groups of their own, out of reach of its grab).
  detail::ExternalModal over_owner(owner, &chooser);
  return chooser.ShowModal() == wxID_OK ? chooser.GetPath().ToStdWstring() : std::wstring();
}

}  // namespace

namespace detail {

std::wstring with_default_extension(std::wstring path, const std::wstring& extension) {
  if (path.empty() || extension.empty()) return path;
  if (wxFileName(wxString(path)).GetExt().empty() && path.back() != L'.') path += L"." + extension;
  return path;
}

std::wstring show_file_chooser(const Dialog* owner, const FileChooserOptions& options, bool save) {
  if (closing()) return {};
  const long style = save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN;
  if (is_gui_thread()) return show_chooser(owner, options, style);
  // A worker waits; the path lives in shared state in case a closing releases it early.
  auto result = std::make_shared<std::wstring>();
  const bool ran = call_on_gui([result, owner, options, style] { *result = show_chooser(owner, options, style); });
  return ran ? *result : std::wstring();
}

}  // namespace detail
}  // namespace plenwick::ui

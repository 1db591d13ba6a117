// The file choosers of the desktop.
#pragma once

#include <string>

namespace plenwick::ui {

class Dialog;

struct FileChooserOptions {
  std::wstring title;           // empty: the toolkit's default title
  std::wstring filter;          // e.g. L"Schedules (*.schl)|*.schl"; empty: all files
  std::wstring default_name;    // initial file name; empty: none
  std::wstring default_folder;  // folder shown first; empty: the toolkit's choice
  std::wstring default_extension;  // save chooser: added when the name has none (no dot)
};

// Opens the file-open chooser, modal to `owner`, and returns the full path of
// the chosen file, or an empty string when the user cancelled. Any thread
// (a worker waits). Tests answer it through ui/testing.h.
std::wstring choose_file_to_open(const Dialog* owner, const FileChooserOptions& options = {});

// Opens the file-save chooser (asks before overwriting an existing file) and
// returns the full path, or an empty string when cancelled. Any thread.
std::wstring choose_file_to_save(const Dialog* owner, const FileChooserOptions& options = {});

}  // namespace plenwick::ui

// The chooser calls on their own: GUI test programs link their own in their
// place (ui/testing.cpp), which answer from the test's list.
#include "ui/file_chooser.h"

#include "ui/internal.h"

namespace plenwick::ui {

std::wstring choose_file_to_open(const Dialog* owner, const FileChooserOptions& options) {
  return detail::show_file_chooser(owner, options, false);
}

std::wstring choose_file_to_save(const Dialog* owner, const FileChooserOptions& options) {
  return detail::with_default_extension(detail::show_file_chooser(owner, options, true), options.default_extension);
}

}  // namespace plenwick::ui

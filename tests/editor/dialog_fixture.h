// Runs a dialog modally on a thread of its own for the length of a test, and
// builds small schedules and scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <stdlib.h>

#include "model/schedule.h"
#include "tests/common/temp_dir.h"
#include "ui/message_box.h"
#include "ui/testing.h"

namespace plenwick::test_support {

namespace t = plenwick::ui::testing;

// Keeps a dialog open in a modal run until the end of the test.
template <typename DialogType>
class OpenDialog {
 public:
  template <typename... Args>
  explicit OpenDialog(Args&&... args) : dialog_(std::make_unique<DialogType>(std::forward<Args>(args)...)) {}
  ~OpenDialog() { close(); }

  DialogType& operator*() { return *dialog_; }
  DialogType* operator->() { return dialog_.get(); }

  // Opens the dialog; returns whether it showed up.
  bool open() {
    runner_ = std::thread([this] { result_ = dialog_->run_modal(); });
    return t::wait_until([this] { return dialog_->is_open() && dialog_->is_visible(); });
  }
  // Closes it with Escape (when still open) and waits for the modal run to
  // end. A dialog that asks before its edits are lost has them discarded.
  int close() {
    if (!runner_.joinable()) return result_;
    if (dialog_->is_open()) {
      t::press_escape(*dialog_);
      if (t::wait_until([this] { return !dialog_->is_open() || t::find_dialog(ui::question_box_template_id); }))
        if (ui::Dialog* question = t::find_dialog(ui::question_box_template_id))
          t::click(*question, ui::question_button_id(1));
    }
    runner_.join();
    return result_;
  }
  bool running() const { return runner_.joinable() && dialog_->is_open(); }

 private:
  std::unique_ptr<DialogType> dialog_;
  std::thread runner_;
  int result_ = -1;
};

// Text of every item of a combo box or list box, in the order shown.
inline std::vector<std::wstring> items(const ui::Dialog& dialog, int id) {
  std::vector<std::wstring> out;
  const ui::Control c = dialog.control(id);
  for (int i = 0, n = c.count(); i < n; ++i) out.push_back(c.item_text(i));
  return out;
}

inline std::vector<std::string> task_names(ScheduleMap& map) {
  auto guard = map.lock();
  std::vector<std::string> out;
  for (const BasicElement* e = map.tasks.first; e; e = e->next) out.push_back(e->name());
  return out;
}

inline BasicElement* add_task_with_status(ScheduleMap& map, const std::string& name, double status) {
  auto guard = map.lock();
  BasicElement* e = map.tasks.append(name);
  e->status = status;
  return e;
}

using plenwick::testing::read_file;
using plenwick::testing::TempDir;
using plenwick::testing::write_file;

}  // namespace plenwick::test_support

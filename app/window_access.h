// What the worker threads of an activation do to the windows. The main
// window implements it over the dialog layer (every call may come from any
// thread); the thread tests implement it with recorders.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "app/announcement_composition.h"

namespace plenwick {

// One announcement window (the `Announcement` dialog), as its threads use it.
class AnnouncementWindow {
 public:
  virtual ~AnnouncementWindow() = default;
  // The announcement text the window shows once its auto-close thread fills it.
  virtual void set_announcement_text(const std::wstring& text) = 0;
  virtual std::wstring announcement_text() const = 0;
  // Puts text into the window's text box (control 1050); nothing when closed.
  virtual void fill_text_box(const std::wstring& text) = 0;
  // Runs the window modally, owned by the main window; returns when it
  // closes. A stop requested before the window has opened ends the showing
  // as it opens (a cancel sent before then finds no window to end).
  virtual void show_modally(const std::stop_token& stop) = 0;
  // Ends the window with the cancel result; nothing when it is not running.
  virtual void cancel_dialog() = 0;
  // Takes back what the last showing left on the desktop (a desktop
  // notification): its category has nothing to announce this cycle.
  virtual void withdraw() {}
};

class MainWindowAccess {
 public:
  virtual ~MainWindowAccess() = default;

  // The schedule file path stored by the "Configuration" page: the file
  // system's bytes.
  virtual std::string schedule_path() = 0;
  // The "Option" page's flag for a category.
  virtual bool category_flag(Category category) = 0;

  // Button 1023 "Create ...".
  virtual void enable_create(bool enable) = 0;
  // Progress bar 1043 and the time-left text 1044.
  virtual void set_progress_range(int upper) = 0;
  virtual void set_progress_position(int position) = 0;
  virtual void show_progress_bar(bool show) = 0;
  virtual void set_time_left_text(const std::wstring& text) = 0;
  virtual void show_time_left(bool show) = 0;

  // A message box with an OK button owned by the main window; returns when closed.
  virtual void message_box(const std::wstring& text) = 0;
  // Tells the outcome of an activation that nobody asked for in the window,
  // without a window that waits for the user; returns at once.
  virtual void tell_without_window(const std::wstring& text) = 0;

  // A new announcement window (resource 142) of a category, owned by the main window.
  virtual std::unique_ptr<AnnouncementWindow> create_announcement(Category category) = 0;
};

}  // namespace plenwick

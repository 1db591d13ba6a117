// The main window (dialog 129): the settings pages, the progress display and
// the commands "Activate", "View ...", "Create ...", "Help ?" and "Hide". It
// holds the schedule of the last activation.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/activation.h"
#include "app/periods.h"
#include "session/remembered_choices.h"
#include "app/settings_pages.h"
#include "app/window_access.h"
#include "model/schedule.h"
#include "ui/dialog.h"

namespace Schedule {

class Phan_len_lich_dialog;

// "View ..." and "Create ..." hand the held schedule to these; they run on
// the GUI thread and may open their windows modally, owned by `owner`.
using ScheduleCommand =
    std::function<void(Phan_len_lich_dialog& owner, const std::shared_ptr<plenwick::ScheduleMap>& schedule)>;
using WindowCommand = std::function<void(Phan_len_lich_dialog& owner)>;

struct MainWindowSettings {
  plenwick::Periods periods;
  // The evaluation run on the engine thread; the engine's own by default,
  // which writes its trace to standard output unless `trace` is false.
  plenwick::EngineRun engine;
  bool trace = true;
  // A schedule file chosen at start (plenwick FILE), as if with "Schedule...".
  std::string schedule_path;  // the file system's bytes
  // "Activate" is pressed once the window is open (plenwick --activate).
  bool activate_at_start = false;
  // The choices of an earlier run, shown at start (schedule_path wins over
  // the remembered path); restoring them activates nothing.
  std::optional<plenwick::RememberedChoices> remembered;
  // Called on the GUI thread with the choices whenever one of them changes,
  // and with the window's place when it closes (where the program may place
  // its windows itself).
  std::function<void(const plenwick::RememberedChoices&)> remember;
  // Tells the outcome of an activation that nobody asked for in the window
  // (--activate, the login entry, a later start): standard error and a
  // desktop notification by default. Any thread; must not wait for the user.
  std::function<void(const std::wstring&)> tell_without_window;
};

class Phan_len_lich_dialog : public plenwick::ui::Dialog, private plenwick::MainWindowAccess {
 public:
  explicit Phan_len_lich_dialog(MainWindowSettings settings = {});
  ~Phan_len_lich_dialog() override;

  // The held schedule (any thread): null until an activation loaded one.
  std::shared_ptr<plenwick::ScheduleMap> held_schedule() const;

  // What "View ...", "Create ..." and "Help ?" open; nothing until set.
  void set_view_command(ScheduleCommand command) { view_command_ = std::move(command); }
  void set_create_command(ScheduleCommand command) { create_command_ = std::move(command); }
  void set_help_command(WindowCommand command) { help_command_ = std::move(command); }

  Phan_len_lich__tab_control& tab_control() { return tab_control_; }

  // A later start of the program handed over its request (GUI thread):
  // chooses `path` (the file system's bytes) when it is not empty, activates
  // it when asked (telling the outcome without a message box), and brings the
  // window forward with the launcher's startup ID or activation token (empty:
  // none).
  void open_from_later_start(const std::string& path, bool activate, const std::string& activation_token = {});

  // Stops the worker threads of every activation and waits for them, for at
  // most `limit`: true when all have ended.
  bool stop_workers(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

 protected:
  bool on_init_dialog() override;
  // "Hide", Escape and the close box: the window's place is remembered.
  void on_cancel() override;

 private:
  void do_data_exchange();
  void on_activate();
  void start_activation(plenwick::ActivationOrigin origin);
  void restore_place();
  plenwick::RememberedChoices current_choices();
  void keep_choices(const plenwick::RememberedChoices& choices);
  void on_view();
  void on_create();
  void on_help();
  void choices_changed();

  // What the worker threads do to this window.
  std::string schedule_path() override;
  bool category_flag(plenwick::Category category) override;
  void enable_create(bool enable) override;
  void set_progress_range(int upper) override;
  void set_progress_position(int position) override;
  void show_progress_bar(bool show) override;
  void set_time_left_text(const std::wstring& text) override;
  void show_time_left(bool show) override;
  void message_box(const std::wstring& text) override;
  void tell_without_window(const std::wstring& text) override;
  std::unique_ptr<plenwick::AnnouncementWindow> create_announcement(plenwick::Category category) override;
  // "Announce as desktop notifications" of the "Option" page (any thread).
  bool announce_as_notifications() const;

  Phan_len_lich__tab_control tab_control_;
  ScheduleCommand view_command_;
  ScheduleCommand create_command_;
  WindowCommand help_command_;
  std::string path_at_start_;
  bool activate_at_start_;
  std::optional<plenwick::RememberedChoices> remembered_;
  std::function<void(const plenwick::RememberedChoices&)> remember_;
  std::function<void(const std::wstring&)> tell_without_window_;
  const plenwick::Periods periods_;
  plenwick::ActivationRuns runs_;  // holds the schedule; last, so its threads end first
};

}  // namespace Schedule

// The activation of a schedule file and the worker threads it starts: the
// activation thread (load, engine, wait for the first timing, "Finished" or
// what is wrong with the file, or the progress display, then the
// announcements), the engine thread, the
// progress thread and the announcement thread, which shows the announcement
// windows (they close themselves).
//
// One set of threads runs at a time: an activation that makes its schedule
// the held one retires the threads of the activation before it, which stop at
// their next poll. shutdown() stops every thread and waits for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "app/periods.h"
#include "app/window_access.h"
#include "base/thread_group.h"
#include "model/schedule.h"

namespace plenwick {

// Evaluates a freshly loaded schedule on the engine thread, then keeps
// re-classifying it until the token asks it to stop.
using EngineRun = std::function<void(ScheduleMap& schedule, std::stop_token stop)>;

// Reads a schedule file as load_schedule() does (the default): null once
// `stop` is requested.
using ScheduleLoader =
    std::function<std::unique_ptr<ScheduleMap>(const std::string& path, std::string* problem, std::stop_token stop)>;
// Who asked for an activation. "Activate" pressed in the window hears its
// outcome in a message box, and the announcements start once it is closed.
// One that nobody asked for in the window (at start with --activate, at
// login, for a later start) shows no window that waits for the user: its
// outcome is told without one, and the announcements start at once.
enum class ActivationOrigin { window, unattended };

class ActivationRuns {
 public:
  ActivationRuns(MainWindowAccess& window, Periods periods, EngineRun engine, ScheduleLoader loader = {});
  ActivationRuns(const ActivationRuns&) = delete;
  ActivationRuns& operator=(const ActivationRuns&) = delete;
  ~ActivationRuns();

  // Starts an activation thread; the caller has disabled "Create ...".
  void activate(ActivationOrigin origin = ActivationOrigin::window);

  // The schedule of the latest activation that loaded one; null before.
  std::shared_ptr<ScheduleMap> held_schedule() const;

  // Stops every worker thread and waits until all have ended, for at most
  // `limit`: true when they have. Later activations do nothing.
  bool shutdown(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

  // Worker threads that have not ended yet (tests).
  size_t thread_count() const { return threads_.running(); }

 private:
  struct Generation;

  void activation_thread(const std::shared_ptr<Generation>& generation);
  bool install(const std::shared_ptr<Generation>& generation);
  // Makes the generation the one whose file is read, unless a later click
  // has come or the program closes; a later click then stops its reading.
  bool start_loading(const std::shared_ptr<Generation>& generation);
  void end_loading(const std::shared_ptr<Generation>& generation);
  // A later click has come, or the program closes.
  bool overtaken(const Generation& generation) const;
  // Tells the outcome as the generation's origin asks; true when the
  // generation is still the current one afterwards.
  bool tell_outcome(const Generation& generation, const std::wstring& text);
  void wait_for_first_timing(const Generation& generation);
  void progress_thread(const std::shared_ptr<Generation>& generation);
  void announcement_thread(const std::shared_ptr<Generation>& generation);
  void show_announcement(AnnouncementWindow& window, const std::wstring& text, const std::stop_token& stop);
  // Runs `write` on the progress display while the generation's schedule is
  // the held one; false once it no longer is.
  bool write_display(const Generation& generation, const std::function<void()>& write);

  MainWindowAccess& window_;
  const Periods periods_;
  const EngineRun engine_;
  const ScheduleLoader loader_;

  std::stop_source closing_;
  mutable std::mutex mutex_;  // guards held_, current_, loading_ and next_sequence_
  std::mutex display_mutex_;  // orders the display writes of retiring and new threads
  std::mutex announcement_turn_;  // held by the announcement thread that runs
  std::mutex load_turn_;          // held by the activation thread that reads its file
  std::timed_mutex engine_turn_;  // held by the engine thread that runs
  std::shared_ptr<ScheduleMap> held_;
  std::shared_ptr<Generation> current_;
  std::shared_ptr<Generation> loading_;  // the generation reading its file
  uint64_t next_sequence_ = 0;
  ThreadGroup threads_;
};

}  // namespace plenwick

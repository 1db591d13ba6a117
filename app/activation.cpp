#include "app/activation.h"

#include <array>
#include <optional>
#include <thread>

#include "app/progress_display.h"
#include "engine/memory_budget.h"
#include "base/file_path.h"
#include "base/text_codec.h"
#include "model/schedule_file.h"

namespace plenwick {

// The threads of one activation share its stop source; the program's
// closing requests it as well.
struct ActivationRuns::Generation {
  Generation(uint64_t seq, ActivationOrigin from, const std::stop_token& closing)
      : sequence(seq), origin(from), on_closing(closing, [this] { stop.request_stop(); }) {}

  const uint64_t sequence;
  const ActivationOrigin origin;
  std::stop_source stop;
  std::shared_ptr<ScheduleMap> schedule;  // set before any other thread sees it
  std::atomic<bool> out_of_memory{false};  // the evaluation could not get its memory
  std::stop_callback<std::function<void()>> on_closing;
};

namespace {

constexpr const char* problem_no_memory_to_read = "there is not enough memory to read it";
constexpr const char* problem_no_memory_to_evaluate = "there is not enough memory to evaluate it";

int32_t task_count(const ScheduleMap& schedule) { return schedule.tasks.count.load(); }

// The estimate of the time left, (task count - tasks done) * task seconds.
double remaining_estimate(const ScheduleMap& schedule) {
  return (static_cast<double>(task_count(schedule)) - schedule.tasks_done.load()) *
         schedule.task_seconds.load();
}

constexpr const wchar_t* finished_text = L"Finished";

// What the user is told instead of "Finished" when the file did not read as
// a schedule: the activation still holds the empty schedule it loaded.
std::wstring activation_failure(const std::wstring& path, const std::string& problem, bool empty_held = true) {
  std::wstring text = L"The schedule file " + path + L" cannot be activated: " + WidenText(problem) + L".";
  if (!empty_held) return text + L" The schedule is held without its evaluation.";
  if (problem == problem_missing)
    return text + L" An empty schedule is held: \"Create ...\" can build a new schedule and save it under this name.";
  return text + L" An empty schedule is held.";
}

// Nothing is left to evaluate: the run has started and every task is done.
// Holds at once for a schedule without tasks.
bool all_tasks_done(const ScheduleMap& schedule) {
  return schedule.evaluated.load() && schedule.tasks_done.load() == task_count(schedule);
}

}  // namespace

ActivationRuns::ActivationRuns(MainWindowAccess& window, Periods periods, EngineRun engine, ScheduleLoader loader)
    : window_(window),
      periods_(periods),
      engine_(std::move(engine)),
      loader_(loader ? std::move(loader) : [](const std::string& path, std::string* problem, std::stop_token stop) {
        return load_schedule(path, problem, stop);
      }) {}

ActivationRuns::~ActivationRuns() { shutdown(); }

void ActivationRuns::activate(ActivationOrigin origin) {
  if (closing_.stop_requested()) return;
  std::shared_ptr<Generation> generation;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    generation = std::make_shared<Generation>(++next_sequence_, origin, closing_.get_token());
    // A file still being read is given up: the newest click's file is read.
    if (loading_) loading_->stop.request_stop();
  }
  threads_.spawn([this, generation] { activation_thread(generation); });
}

std::shared_ptr<ScheduleMap> ActivationRuns::held_schedule() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return held_;
}

bool ActivationRuns::shutdown(std::chrono::milliseconds limit) {
  closing_.request_stop();
  return threads_.join_all(limit);
}

void ActivationRuns::activation_thread(const std::shared_ptr<Generation>& generation) {
  const std::string file = window_.schedule_path();
  if (file.empty()) return;
  const std::wstring path = WidenText(file);  // for the messages only

  // A path the system would refuse is refused here, before any reading,
  // as a file that cannot be read is: an empty schedule is held.
  std::string problem = path_length_problem(file);
  {
    // One file is read at a time, and not at all once a later click has
    // come: rapid clicks load the last file only.
    std::lock_guard<std::mutex> turn(load_turn_);
    if (!start_loading(generation)) return;
    try {
      generation->schedule = problem.empty()
                                 ? std::shared_ptr<ScheduleMap>(loader_(file, &problem, generation->stop.get_token()))
                                 : std::make_shared<ScheduleMap>();
    } catch (const std::bad_alloc&) {
      generation->schedule = std::make_shared<ScheduleMap>();
      problem = problem_no_memory_to_read;
    }
    end_loading(generation);
    if (!generation->schedule) return;  // stopped by a later click or the program's end
  }
  // A schedule whose evaluation would not fit in memory is held but not
  // evaluated: the user is told why at once.
  std::string memory_problem;
  if (problem.empty()) {
    const ScheduleMap& loaded = *generation->schedule;
    memory_problem = evaluation_memory_problem(loaded.tasks.count.load(), loaded.relations.count.load());
    if (!memory_problem.empty()) generation->schedule = std::make_shared<ScheduleMap>();
  }
  if (!install(generation)) return;

  const std::shared_ptr<ScheduleMap> schedule = generation->schedule;
  const std::stop_token stop = generation->stop.get_token();
  if (!memory_problem.empty()) {
    if (tell_outcome(*generation, activation_failure(path, memory_problem))) window_.enable_create(true);
    return;
  }
  threads_.spawn([this, engine = engine_, schedule, stop, generation] {
    // One engine at a time: a new one starts once the engine it retired has
    // stopped and let go of its matrix, so rapid clicks never hold two.
    std::unique_lock<std::timed_mutex> turn(engine_turn_, std::defer_lock);
    while (!turn.try_lock_for(std::chrono::milliseconds(10)))
      if (stop.stop_requested()) return;
    try {
      if (engine) engine(*schedule, stop);
    } catch (const std::bad_alloc&) {
      generation->out_of_memory.store(true);  // the activation says so; the program goes on
    }
  });

  wait_for_first_timing(*generation);
  if (stop.stop_requested()) return;

  if (generation->out_of_memory.load()) {
    if (tell_outcome(*generation, activation_failure(path, problem_no_memory_to_evaluate, false)))
      window_.enable_create(true);
    return;
  }
  const auto start_announcements = [&] { threads_.spawn([this, generation] { announcement_thread(generation); }); };
  if (remaining_estimate(*schedule) != 0.0) {
    threads_.spawn([this, generation] { progress_thread(generation); });
    if (!stop.stop_requested()) start_announcements();
    return;
  }
  const std::wstring outcome = problem.empty() ? std::wstring(finished_text) : activation_failure(path, problem);
  if (generation->origin == ActivationOrigin::unattended) {
    // Nobody waits at the window: the announcements start at once.
    window_.enable_create(true);
    start_announcements();
    tell_outcome(*generation, outcome);
    return;
  }
  if (!tell_outcome(*generation, outcome)) return;
  window_.enable_create(true);
  start_announcements();
}

bool ActivationRuns::tell_outcome(const Generation& generation, const std::wstring& text) {
  if (generation.origin == ActivationOrigin::unattended) {
    window_.tell_without_window(text);
  } else {
    window_.message_box(text);
  }
  return !generation.stop.stop_requested();
}

bool ActivationRuns::start_loading(const std::shared_ptr<Generation>& generation) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (next_sequence_ > generation->sequence || generation->stop.stop_requested()) return false;
  loading_ = generation;
  return true;
}

void ActivationRuns::end_loading(const std::shared_ptr<Generation>& generation) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (loading_ == generation) loading_.reset();
}

// Makes the generation's schedule the held one and retires the generation
// that held it before. A generation that a later click has overtaken already
// gives way and installs nothing.
bool ActivationRuns::install(const std::shared_ptr<Generation>& generation) {
  std::lock_guard<std::mutex> display(display_mutex_);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (generation->stop.stop_requested()) return false;
    if (current_ && current_->sequence > generation->sequence) return false;
    if (current_) current_->stop.request_stop();
    current_ = generation;
    held_ = generation->schedule;
  }
  // What the retired threads left on the display belongs to the old
  // schedule; this activation starts from a hidden display and "Create ..."
  // disabled, whatever a retired progress thread did since the click.
  window_.show_time_left(false);
  window_.show_progress_bar(false);
  window_.enable_create(false);
  return true;
}

// Sleeps in steps until as many steps have passed as the last timed task
// took seconds. The wait also ends once every task is done, which holds at
// the first test for a schedule without tasks: its run never times a task.
void ActivationRuns::wait_for_first_timing(const Generation& generation) {
  const ScheduleMap& schedule = *generation.schedule;
  const std::stop_token stop = generation.stop.get_token();
  if (!(schedule.task_seconds.load() > 0.0)) return;
  double steps = 0;
  do {
    steps += 1;
    if (!sleep_unless_stopped(stop, periods_.activation_step)) return;
  } while (steps < schedule.task_seconds.load() && !all_tasks_done(schedule) && !generation.out_of_memory.load());
}

bool ActivationRuns::write_display(const Generation& generation, const std::function<void()>& write) {
  std::lock_guard<std::mutex> display(display_mutex_);
  if (generation.stop.stop_requested()) return false;
  write();
  return true;
}

void ActivationRuns::progress_thread(const std::shared_ptr<Generation>& generation) {
  const ScheduleMap& schedule = *generation->schedule;
  const std::stop_token stop = generation->stop.get_token();
  const bool set_up = write_display(*generation, [&] {
    window_.set_progress_range(progress_reading(task_count(schedule), 0, 0).bar_upper);
    window_.show_progress_bar(true);
    window_.set_progress_position(0);
    window_.show_time_left(true);
  });
  if (!set_up) return;

  // The thread ends once it has shown the evaluation finished (an estimate
  // of 0, the display hidden), instead of redrawing that every cycle until
  // the program ends.
  for (;;) {
    const bool evaluated = schedule.tasks_done.load() >= task_count(schedule);
    const ProgressReading reading =
        progress_reading(task_count(schedule), schedule.tasks_done.load(), schedule.task_seconds.load());
    const bool current = write_display(*generation, [&] {
      window_.set_progress_position(reading.bar_position);
      if (reading.done) {
        window_.show_time_left(false);
        window_.show_progress_bar(false);
        window_.enable_create(true);
      }
      window_.set_time_left_text(reading.text);
    });
    if (!current || evaluated || !sleep_unless_stopped(stop, periods_.progress_cycle)) return;
  }
}

void ActivationRuns::announcement_thread(const std::shared_ptr<Generation>& generation) {
  const ScheduleMap& schedule = *generation->schedule;
  const std::stop_token stop = generation->stop.get_token();
  // One announcement thread at a time: a retired one that is still
  // showing its last window hands over when that window has closed.
  std::lock_guard<std::mutex> turn(announcement_turn_);
  std::array<std::unique_ptr<AnnouncementWindow>, 4> windows;

  while (!stop.stop_requested()) {
    const CategoryLists lists =
        collect_categories(schedule, [this](Category c) { return window_.category_flag(c); });
    for (Category category : all_categories) {
      const size_t i = index_of(category);
      if (lists[i].empty()) {
        if (windows[i]) windows[i]->withdraw();
        continue;
      }
      if (stop.stop_requested()) break;
      if (!windows[i]) windows[i] = window_.create_announcement(category);
      show_announcement(*windows[i], announcement_text(category, lists[i]), stop);
    }
    if (!sleep_unless_stopped(stop, periods_.announcement_cycle)) break;
  }
}

// One showing: the window closes itself, or is closed by the user; a
// retired or closing thread takes its open window with it.
void ActivationRuns::show_announcement(AnnouncementWindow& window, const std::wstring& text,
                                       const std::stop_token& stop) {
  window.set_announcement_text(text);
  std::stop_callback end_when_stopped(stop, [&window] { window.cancel_dialog(); });
  if (!stop.stop_requested()) window.show_modally(stop);
}

}  // namespace plenwick

// The windows on big schedules, driven as the user drives them (through the
// dialog layer's test seam, with the real widgets; run under xvfb-run):
// - editor_open/N: the "Create schedule" dialog opened until it is drawn;
// - editor_update/N: "Update" on a freshly opened editor (both task boxes
//   filled from nothing);
// - editor_add/N, editor_remove/N: "Task" with a new name, and with the name
//   of a task of the schedule, on an editor whose boxes are filled;
// - editor_link/N: "Link" between two tasks of the schedule;
// - viewer_open/N: the "Listing all tasks" dialog opened and "Today" listing
//   every task;
// - message_box_1mb: a message box with a text of one million characters
//   shown until it is drawn.
// Each figure is the time from the user's action to a GUI thread with
// nothing left to do (every event, layout and drawing done). The schedules
// have N tasks and four links per task (bench/schedule_generator.h).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/schedule_generator.h"
#include "editor/schedule_editor_dialog.h"
#include "model/schedule.h"
#include "resources/schedule_editor_table.h"
#include "resources/task_list_table.h"
#include "tasklist/task_list_dialog.h"
#include "ui/message_box.h"
#include "ui/testing.h"

namespace plenwick::bench {
namespace {

namespace t = ui::testing;
namespace editor_ids = resources::dialog132;
namespace viewer_ids = resources::dialog131;
using Clock = std::chrono::steady_clock;
using Editor = ::Schedule::Phan_len_lich_cac_viec_dialog;
using Viewer = ::Schedule::Danh_sach_cac_viec_dang_tien_hanh_dialog;
using std::chrono::milliseconds;

// Long enough for the slowest window on the largest schedule.
constexpr milliseconds patience{600000};

// A schedule of `tasks` tasks, every one of them due now.
std::unique_ptr<ScheduleMap> schedule_of(int tasks) {
  const Schedule s = generate(Shape::chain_links, tasks);
  auto map = std::make_unique<ScheduleMap>();
  auto guard = map->lock();
  std::vector<BasicElement*> records;
  for (const std::string& name : s.names) {
    records.push_back(map->tasks.append(name));
    records.back()->status = 0.0;
  }
  for (const Link& link : s.links)
    map->relations.append(records[static_cast<size_t>(link.from)], records[static_cast<size_t>(link.to)])->minutes =
        link.minutes;
  return map;
}

// A dialog in a modal run on a thread of its own.
template <typename DialogType>
class Running {
 public:
  explicit Running(ScheduleMap& map) : dialog_(map) {}
  ~Running() {
    if (dialog_.is_open()) {
      t::press_escape(dialog_);
      // An editor with edits not saved asks first: they are discarded.
      t::wait_until([this] { return !dialog_.is_open() || t::find_dialog(ui::question_box_template_id) != nullptr; },
                    patience);
      if (ui::Dialog* question = t::find_dialog(ui::question_box_template_id))
        t::click(*question, ui::question_button_id(1));
    }
    if (runner_.joinable()) runner_.join();
  }
  // Opens the window and waits until it is drawn; false when it did not open.
  bool open() {
    runner_ = std::thread([this] { dialog_.run_modal(); });
    return t::wait_until([this] { return dialog_.is_open() && dialog_.is_visible(); }, patience) &&
           t::wait_idle(patience);
  }
  DialogType& operator*() { return dialog_; }

 private:
  DialogType dialog_;
  std::thread runner_;
};

// Runs the user's action and reports the time until the GUI thread is idle.
template <typename Action>
void time_action(benchmark::State& state, Action action) {
  const auto start = Clock::now();
  action();
  t::flush_gui();
  if (!t::wait_idle(patience)) state.SkipWithError("the windows never fell idle");
  state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
}

void fill_boxes(Editor& editor) {
  t::click(editor, editor_ids::id_update);
  t::flush_gui();
  t::wait_idle(patience);
}

void editor_open(benchmark::State& state) {
  auto map = schedule_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Running<Editor> editor(*map);
    const auto start = Clock::now();
    if (!editor.open()) state.SkipWithError("the editor did not open");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

void editor_update(benchmark::State& state) {
  auto map = schedule_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Running<Editor> editor(*map);
    if (!editor.open()) state.SkipWithError("the editor did not open");
    time_action(state, [&] { t::click(*editor, editor_ids::id_update); });
  }
}

void editor_add(benchmark::State& state) {
  auto map = schedule_of(static_cast<int>(state.range(0)));
  Running<Editor> editor(*map);
  if (!editor.open()) state.SkipWithError("the editor did not open");
  fill_boxes(*editor);
  int added = 0;
  for (auto _ : state) {
    t::type_text(*editor, editor_ids::id_task_name, L"added task " + std::to_wstring(added++));
    t::flush_gui();
    time_action(state, [&] { t::click(*editor, editor_ids::id_task); });
  }
}

void editor_remove(benchmark::State& state) {
  auto map = schedule_of(static_cast<int>(state.range(0)));
  Running<Editor> editor(*map);
  if (!editor.open()) state.SkipWithError("the editor did not open");
  fill_boxes(*editor);
  int removed = 0;
  for (auto _ : state) {
    // The names are t0, t1, ...: every iteration removes another task.
    t::type_text(*editor, editor_ids::id_task_name, L"t" + std::to_wstring(removed++));
    t::flush_gui();
    time_action(state, [&] { t::click(*editor, editor_ids::id_task); });
  }
}

void editor_link(benchmark::State& state) {
  const int tasks = static_cast<int>(state.range(0));
  auto map = schedule_of(tasks);
  Running<Editor> editor(*map);
  if (!editor.open()) state.SkipWithError("the editor did not open");
  (*editor).set_announcement_time(milliseconds(1));
  fill_boxes(*editor);
  int linked = 0;
  for (auto _ : state) {
    t::type_text(*editor, editor_ids::id_first_task, L"t" + std::to_wstring(linked % tasks));
    t::type_text(*editor, editor_ids::id_next_task, L"t" + std::to_wstring((linked * 7 + 3) % tasks));
    t::type_text(*editor, editor_ids::id_days, L"1");
    t::type_text(*editor, editor_ids::id_hours, L"2");
    t::type_text(*editor, editor_ids::id_minutes, L"3");
    ++linked;
    t::flush_gui();
    t::wait_idle(patience);
    time_action(state, [&] { t::click(*editor, editor_ids::id_link); });
  }
}

// Alt+Down in "First Task" holding every name: the list drops down.
void editor_drop_down(benchmark::State& state) {
  auto map = schedule_of(static_cast<int>(state.range(0)));
  Running<Editor> editor(*map);
  if (!editor.open()) state.SkipWithError("the editor did not open");
  fill_boxes(*editor);
  for (auto _ : state) {
    time_action(state, [&] {
      t::drop_down(*editor, editor_ids::id_first_task);
      t::wait_until([&] { return t::drop_down_list(*editor, editor_ids::id_first_task).open; }, patience);
    });
    if (t::drop_down_list(*editor, editor_ids::id_first_task).rows != state.range(0)) state.SkipWithError("rows missing");
    t::close_drop_down(*editor, editor_ids::id_first_task);
    t::wait_until([&] { return !t::drop_down_list(*editor, editor_ids::id_first_task).open; }, patience);
  }
}

void viewer_open(benchmark::State& state) {
  auto map = schedule_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Running<Viewer> viewer(*map);
    const auto start = Clock::now();
    if (!viewer.open()) state.SkipWithError("the viewer did not open");
    t::click(*viewer, viewer_ids::id_today);
    t::flush_gui();
    if (!t::wait_idle(patience)) state.SkipWithError("the windows never fell idle");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if ((*viewer).control(viewer_ids::id_list).count() != state.range(0)) state.SkipWithError("tasks missing");
  }
}

void message_box_1mb(benchmark::State& state) {
  std::wstring text;
  for (int i = 0; text.size() < 1000000; ++i) text += L"/folder" + std::to_wstring(i);
  text.resize(1000000);
  t::set_message_box_mode(t::MessageBoxMode::show);
  for (auto _ : state) {
    const auto start = Clock::now();
    std::thread box([&] { ui::message_box(nullptr, text); });
    ui::Dialog* shown = t::wait_for_dialog(ui::message_box_template_id, patience);
    if (shown == nullptr || !t::wait_idle(patience)) state.SkipWithError("the message box did not show");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (shown != nullptr) t::press_escape(*shown);
    box.join();
  }
  t::set_message_box_mode(t::MessageBoxMode::collect);
}

void register_all() {
  const auto timed = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  timed(benchmark::RegisterBenchmark("editor_open", editor_open)->Arg(1000)->Arg(5000)->Iterations(3));
  timed(benchmark::RegisterBenchmark("editor_update", editor_update)->Arg(1000)->Arg(3000)->Arg(5000)->Iterations(3));
  timed(benchmark::RegisterBenchmark("editor_add", editor_add)->Arg(1000)->Arg(3000)->Arg(5000)->Iterations(3));
  timed(benchmark::RegisterBenchmark("editor_remove", editor_remove)->Arg(1000)->Arg(5000)->Iterations(3));
  timed(benchmark::RegisterBenchmark("editor_link", editor_link)->Arg(1000)->Arg(5000)->Iterations(3));
  timed(benchmark::RegisterBenchmark("editor_drop_down", editor_drop_down)->Arg(1000)->Arg(5000)->Iterations(3));
  timed(benchmark::RegisterBenchmark("viewer_open", viewer_open)->Arg(5000)->Iterations(3));
  timed(benchmark::RegisterBenchmark("message_box_1mb", message_box_1mb)->Iterations(3));
}

}  // namespace
}  // namespace plenwick::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  return plenwick::ui::testing::run_beside_gui(argc, argv, [] {
    plenwick::bench::register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  });
}

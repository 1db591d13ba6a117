#include "editor/schedule_editor_dialog.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/text_codec.h"
#include "editor/editor_rules.h"
#include "model/editing.h"
#include "model/schedule_file.h"
#include "resources/schedule_editor_table.h"
#include "resources/program_icon.h"
#include "ui/application.h"
#include "ui/file_chooser.h"
#include "ui/message_box.h"

namespace Schedule {

namespace ids = plenwick::resources::dialog132;
using plenwick::NarrowText;
using plenwick::WidenText;

Phan_len_lich_cac_viec_dialog::Phan_len_lich_cac_viec_dialog(plenwick::ScheduleMap& schedule,
                                                             plenwick::ui::Dialog* owner)
    : Dialog(plenwick::resources::dialog_132(), owner),
      schedule_(schedule),
      clock_(plenwick::system_local_time),
      announcement_(control(ids::id_announcement)) {
  bind(Event::click, ids::id_update, [this] { refresh(); });
  bind(Event::click, ids::id_task, [this] { toggle_task(); });
  bind(Event::text_change, ids::id_task_name, [this] { update_task_caption(); });
  bind(Event::selection_change, ids::id_first_task, [this] { show_link_delay(ids::id_first_task); });
  bind(Event::selection_change, ids::id_next_task, [this] { show_link_delay(ids::id_next_task); });
  bind(Event::click, ids::id_link, [this] { make_link(); });
  bind(Event::click, ids::id_save, [this] { save(); });
  bind(Event::text_change, ids::id_year, [this] { year_edited(); });
}

void Phan_len_lich_cac_viec_dialog::set_clock(plenwick::LocalTimeSource clock) {
  clock_ = clock ? std::move(clock) : plenwick::LocalTimeSource(plenwick::system_local_time);
}

void Phan_len_lich_cac_viec_dialog::set_announcement_time(std::chrono::milliseconds show_time) {
  announcement_.set_show_time(show_time);
}

bool Phan_len_lich_cac_viec_dialog::on_init_dialog() {
  set_icon(plenwick::resources::icon_program);
  unsaved_ = false;
  return true;
}

// Escape, the close box: edits not saved are not lost on one key.
void Phan_len_lich_cac_viec_dialog::on_cancel() {
  if (!unsaved_) {
    end_dialog(plenwick::ui::id_cancel);
    return;
  }
  enum Answer { save_them, discard_them, keep_editing };
  const int answer = plenwick::ui::ask_question(this, ids::text_save_changes,
                                                {ids::text_answer_save, ids::text_answer_discard,
                                                 ids::text_answer_cancel},
                                                keep_editing);
  if (answer == discard_them || (answer == save_them && save())) end_dialog(plenwick::ui::id_cancel);
}

// "Update": the year into its box, every task name into both task lists
// (the typed texts stay).
void Phan_len_lich_cac_viec_dialog::refresh() {
  std::vector<std::wstring> names;
  int32_t year = 0;
  {
    auto guard = schedule_.lock();
    const plenwick::ElementList& tasks = schedule_.tasks;
    year = tasks.beginning_year.load();
    for (const plenwick::BasicElement* task = tasks.first; task != nullptr; task = task->next)
      names.push_back(WidenText(task->name_ref()));
  }
  control(ids::id_year).set_text(std::to_wstring(year));
  // Each list takes the names at once and changes only where it differs.
  control(ids::id_first_task).set_items(names);
  control(ids::id_next_task).set_items(std::move(names));
}

// "Remove" when a task of exactly the typed name exists, "Add" otherwise.
void Phan_len_lich_cac_viec_dialog::update_task_caption() {
  const std::string name = NarrowText(control(ids::id_task_name).text());
  bool exists = false;
  {
    auto guard = schedule_.lock();
    exists = plenwick::find_task(schedule_.tasks, name) != nullptr;
  }
  control(ids::id_task).set_text(exists ? ids::text_remove : ids::text_add);
}

bool Phan_len_lich_cac_viec_dialog::accept_new_task_name(const std::wstring& name) {
  if (plenwick::name_can_be_saved(name)) return true;
  plenwick::ui::message_box(this, ids::text_forbidden_name);
  return false;
}

// "Task": removes the named task and its links, or adds it.
void Phan_len_lich_cac_viec_dialog::toggle_task() {
  const std::wstring typed = control(ids::id_task_name).text();
  const std::string name = NarrowText(typed);
  bool removed = false;
  {
    auto guard = schedule_.lock();
    if (plenwick::find_task(schedule_.tasks, name)) {
      plenwick::remove_task(schedule_.tasks, name);
      plenwick::remove_links_of(schedule_, name);
      removed = true;
    }
  }
  if (!removed) {
    if (!accept_new_task_name(typed)) return;
    plenwick::add_task(schedule_, name);
  }
  unsaved_ = true;
  control(ids::id_task_name).set_text(L"");
  update_task_caption();
  refresh();
}

// A task box's selection changed: show the delay of the link between the pair.
void Phan_len_lich_cac_viec_dialog::show_link_delay(int changed_box) {
  const auto box_text = [this, changed_box](int box) {
    plenwick::ui::Control c = control(box);
    if (box == changed_box && c.selection() >= 0) return c.item_text(c.selection());
    return c.text();
  };
  const std::wstring first = box_text(ids::id_first_task);
  const std::wstring next = box_text(ids::id_next_task);
  for (int box : {ids::id_days, ids::id_hours, ids::id_minutes}) control(box).set_text(L"0");
  if (first.empty() || next.empty()) return;

  std::optional<int32_t> minutes;
  {
    auto guard = schedule_.lock();
    if (const plenwick::BasicRelation* link = plenwick::find_link(schedule_, NarrowText(first), NarrowText(next)))
      minutes = link->minutes;
  }
  if (!minutes) return;
  const std::optional<plenwick::Delay> delay = plenwick::shown_delay(*minutes);
  if (!delay) return;
  control(ids::id_days).set_text(std::to_wstring(delay->days));
  control(ids::id_hours).set_text(std::to_wstring(delay->hours));
  control(ids::id_minutes).set_text(std::to_wstring(delay->minutes));
  if (changed_box == ids::id_first_task) announcement_.show(ids::text_link_exists);
}

// "Link": creates the link (and whichever task is missing) or sets its delay.
void Phan_len_lich_cac_viec_dialog::make_link() {
  const std::wstring first = control(ids::id_first_task).text();
  const std::wstring next = control(ids::id_next_task).text();
  const std::optional<uint32_t> days = plenwick::read_unsigned(control(ids::id_days).text());
  const std::optional<uint32_t> hours = plenwick::read_unsigned(control(ids::id_hours).text());
  const std::optional<uint32_t> minutes = plenwick::read_unsigned(control(ids::id_minutes).text());
  if (first.empty() || next.empty() || !days || !hours || !minutes) return;

  const std::optional<int32_t> delay = plenwick::delay_minutes(*days, *hours, *minutes);
  if (!delay) {
    plenwick::ui::message_box(this, ids::text_delay_too_long);
    return;
  }
  const std::string first_name = NarrowText(first);
  const std::string next_name = NarrowText(next);
  bool refused = false;
  {
    auto guard = schedule_.lock();
    // Names of tasks the link would create must be storable; a link between
    // existing tasks, or a new delay for an existing link, is always made.
    if (!plenwick::find_link(schedule_, first_name, next_name)) {
      if (!plenwick::find_task(schedule_.tasks, first_name) && !plenwick::name_can_be_saved(first)) refused = true;
      if (!plenwick::find_task(schedule_.tasks, next_name) && !plenwick::name_can_be_saved(next)) refused = true;
    }
    if (!refused) plenwick::set_link(schedule_, first_name, next_name, *delay);
  }
  if (refused) {
    plenwick::ui::message_box(this, ids::text_forbidden_name);
    return;
  }
  unsaved_ = true;
  announcement_.show(ids::text_link_created);
}

// "Save": asks for a file ending in ".schl" until one is chosen or the
// chooser is cancelled, then writes the schedule there. A name typed without
// an extension gets ".schl"; one with another extension comes back to the
// chooser, kept, with the reason in its title.
bool Phan_len_lich_cac_viec_dialog::save() {
  plenwick::ui::FileChooserOptions options;
  options.title = ids::text_save_chooser_title;
  options.filter = plenwick::resources::schedule_chooser_filter;
  options.default_extension = plenwick::resources::schedule_extension;
  std::wstring path;
  for (;;) {
    path = plenwick::ui::choose_file_to_save(this, options);
    if (path.empty()) return false;
    if (plenwick::has_schedule_extension(path)) break;
    const std::filesystem::path typed(path);
    options.title = ids::text_save_chooser_retry_title;
    options.default_name = typed.filename().wstring();
    options.default_folder = typed.parent_path().wstring();
  }
  return write_to(path);
}

bool Phan_len_lich_cac_viec_dialog::write_to(const std::wstring& path) {
  const auto tell_failure = [this, &path](const std::wstring& reason) {
    plenwick::ui::message_box(this, ids::text_save_failed + path + L": " + reason);
  };
  // The path goes to the file system whole, as UTF-8; one it cannot take is
  // reported by the writer.
  {
    auto guard = schedule_.lock();
    schedule_.save_path = NarrowText(path);
  }

  // The writer runs on a thread of its own; the dialog waits for it while the
  // GUI thread goes on serving the other threads' calls.
  struct Outcome {
    bool written = false;
    std::string error;
  };
  auto outcome = std::make_shared<Outcome>();
  std::thread writer([outcome, &schedule = schedule_] {
    outcome->written = plenwick::write_schedule(schedule, &outcome->error);
  });
  // The writer is always waited for: its file is whole, or untouched.
  if (!plenwick::ui::join_serving(writer)) return false;  // the program is ending
  if (!outcome->written) {
    tell_failure(WidenText(outcome->error));
    return false;
  }
  unsaved_ = false;
  announcement_.show(ids::text_saved_in + path);
  return true;
}

// The year box was typed into: store the year and tell the days up to now.
void Phan_len_lich_cac_viec_dialog::year_edited() {
  const std::optional<uint32_t> typed = plenwick::read_unsigned(control(ids::id_year).text());
  if (!typed) return;
  const auto year = static_cast<int32_t>(*typed);  // the field is 32 bits wide
  if (schedule_.tasks.beginning_year.exchange(year) != year) unsaved_ = true;
  const std::optional<std::tm> now = clock_();
  const long long days = plenwick::whole_days(plenwick::minute_clock(schedule_, clock_));
  const int present_year = now ? now->tm_year + 1900 : 0;
  if (year > present_year) return;
  plenwick::ui::message_box(this, plenwick::year_days_message(days));
}

void run_schedule_editor(plenwick::ui::Dialog& owner, plenwick::ScheduleMap& schedule) {
  Phan_len_lich_cac_viec_dialog editor(schedule, &owner);
  editor.run_modal();
}

}  // namespace Schedule

#include "app/main_window.h"

#include "app/announcement.h"
#include "app/engine_thread.h"
#include "resources/main_window_table.h"
#include "resources/program_icon.h"
#include "ui/application.h"
#include "ui/message_box.h"

using namespace plenwick;
namespace ids = plenwick::resources::dialog129;

namespace Schedule {

Phan_len_lich_dialog::Phan_len_lich_dialog(MainWindowSettings settings)
    : ui::Dialog(resources::dialog_129()),
      path_at_start_(std::move(settings.schedule_path)),
      activate_at_start_(settings.activate_at_start),
      remembered_(std::move(settings.remembered)),
      remember_(std::move(settings.remember)),
      periods_(settings.periods),
      runs_(*this, settings.periods,
            settings.engine ? std::move(settings.engine) : engine_thread_routine(settings.periods, settings.trace)) {
  do_data_exchange();
  bind(Event::click, ids::activate_button, [this] { on_activate(); });
  bind(Event::click, ids::view_button, [this] { on_view(); });
  bind(Event::click, ids::create_button, [this] { on_create(); });
  bind(Event::click, ids::help_button, [this] { on_help(); });
  bind(Event::tab_change, ids::tab_control, [this] { tab_control_.show_selected_page(); });
}

Phan_len_lich_dialog::~Phan_len_lich_dialog() {
  // Workers may wait for the GUI thread (a message box, an announcement's
  // modal run); joining them there needs the closing flag first, which
  // releases every such wait.
  if (ui::is_gui_thread()) ui::begin_closing();
  stop_workers();
}

bool Phan_len_lich_dialog::stop_workers(std::chrono::milliseconds limit) { return runs_.shutdown(limit); }

std::shared_ptr<ScheduleMap> Phan_len_lich_dialog::held_schedule() const { return runs_.held_schedule(); }

void Phan_len_lich_dialog::do_data_exchange() { tab_control_.bind(*this, ids::tab_control); }

bool Phan_len_lich_dialog::on_init_dialog() {
  tab_control_.create_pages();
  auto* configuration = tab_control_.configuration();
  auto* option = tab_control_.option();
  if (remembered_) {
    for (Category category : all_categories) option->set_flag(category, remembered_->announced[index_of(category)]);
    option->set_as_notifications(remembered_->as_notifications);
  }
  tab_control_.insert_pages();
  tab_control_.show_selected_page();
  configuration->set_change_handler([this] { choices_changed(); });
  option->set_change_handler([this] { choices_changed(); });
  // A file named at start wins over the remembered one, and is remembered.
  if (!path_at_start_.empty()) configuration->choose_schedule(path_at_start_);
  else if (remembered_) configuration->choose_schedule(remembered_->schedule_path);
  control(ids::progress_bar).show(false);
  control(ids::time_left).show(false);
  set_icon(resources::icon_program);
  // The window shows before the activation's first message.
  if (activate_at_start_) on_activate();
  return true;
}

void Phan_len_lich_dialog::open_from_later_start(const std::wstring& path, bool activate) {
  if (!is_open()) {
    // Still starting: the request is carried out with the start's own.
    if (!path.empty()) path_at_start_ = path;
    activate_at_start_ = activate_at_start_ || activate;
    return;
  }
  if (!path.empty()) tab_control_.configuration()->choose_schedule(path);
  if (activate) on_activate();
  restore();
  focus();
}

void Phan_len_lich_dialog::choices_changed() {
  RememberedChoices now;
  now.schedule_path = schedule_path();
  for (Category category : all_categories) now.announced[index_of(category)] = category_flag(category);
  now.as_notifications = announce_as_notifications();
  if (remembered_ == now) return;
  remembered_ = now;
  if (remember_) remember_(now);
}

void Phan_len_lich_dialog::on_activate() {
  control(ids::create_button).enable(false);
  runs_.activate();
}

void Phan_len_lich_dialog::on_view() {
  const auto schedule = held_schedule();
  if (schedule && view_command_) view_command_(*this, schedule);
}

void Phan_len_lich_dialog::on_create() {
  const auto schedule = held_schedule();
  if (schedule && create_command_) create_command_(*this, schedule);
}

void Phan_len_lich_dialog::on_help() {
  if (help_command_) help_command_(*this);
}

std::wstring Phan_len_lich_dialog::schedule_path() {
  const auto* page = tab_control_.configuration();
  return page ? page->schedule_path() : std::wstring();
}

bool Phan_len_lich_dialog::category_flag(Category category) {
  const auto* page = tab_control_.option();
  return page && page->flag(category);
}

void Phan_len_lich_dialog::enable_create(bool enable) { control(ids::create_button).enable(enable); }

void Phan_len_lich_dialog::set_progress_range(int upper) { control(ids::progress_bar).set_range(0, upper); }

void Phan_len_lich_dialog::set_progress_position(int position) {
  control(ids::progress_bar).set_position(position);
}

void Phan_len_lich_dialog::show_progress_bar(bool show) { control(ids::progress_bar).show(show); }

void Phan_len_lich_dialog::set_time_left_text(const std::wstring& text) {
  control(ids::time_left).set_text(text);
}

void Phan_len_lich_dialog::show_time_left(bool show) { control(ids::time_left).show(show); }

void Phan_len_lich_dialog::message_box(const std::wstring& text) { ui::message_box(this, text); }

bool Phan_len_lich_dialog::announce_as_notifications() const {
  const auto* page = tab_control_.option();
  return page && page->as_notifications();
}

std::unique_ptr<AnnouncementWindow> Phan_len_lich_dialog::create_announcement(Category category) {
  return std::make_unique<Announcement>(this, periods_, category, [this] { return announce_as_notifications(); });
}

}  // namespace Schedule

/*
 * Connects the window's controls with the activation runs. The activate button and later starts
 * lead to runs_, and the worker threads come back through the MainWindowAccess overrides to read
 * the choices and update the display. Changes on the settings pages go to keep_choices, which
 * hands on only what differs from remembered_. The constructor binds the controls, on_init_dialog
 * creates the pages before restoring choices into them, and the destructor stops the workers while
 * the window is still whole.
 */
#include "app/main_window.h"

#include <cstdio>
#include <tuple>

#include "app/announcement.h"
#include "app/engine_thread.h"
#include "app/window_place.h"
#include "base/text_codec.h"
#include "resources/main_window_table.h"
#include "resources/program_icon.h"
#include "ui/application.h"
#include "ui/desktop_notification.h"
#include "ui/desktop_window.h"
#include "ui/message_box.h"

using namespace plenwick;
namespace ids = plenwick::resources::dialog129;

namespace Schedule {
namespace {

// The remembered flags are the categories' flags, index for index.
static_assert(all_categories.size() == std::tuple_size_v<decltype(RememberedChoices::announced)>);

// Default for outcomes that must not wait for a user: the same text goes to standard error and
// into a desktop notification, and no window is opened.
void tell_on_desktop(const std::wstring& text) {
  const std::string said = NarrowText(text);
  std::fprintf(stderr, "plenwick: %s\n", said.c_str());
  ui::show_desktop_notification({"Plenwick", said});
}

}  // namespace

// Members are initialised in the order the class declares them, so runs_ receives *this after the
// other members exist. The periods are copied rather than moved because periods_, runs_ and the
// default engine each read them. An empty engine or tell_without_window selects the default.
Phan_len_lich_dialog::Phan_len_lich_dialog(MainWindowSettings settings)
    : ui::Dialog(resources::dialog_129()),
      path_at_start_(std::move(settings.schedule_path)),
      activate_at_start_(settings.activate_at_start),
      remembered_(std::move(settings.remembered)),
      remember_(std::move(settings.remember)),
      tell_without_window_(settings.tell_without_window ? std::move(settings.tell_without_window)
                                                        : std::function<void(const std::wstring&)>(tell_on_desktop)),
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
  // Waits with the default limit, in effect until the threads have ended. It must happen in the
  // destructor's body: a worker may still call the overrides, and these and the members they use
  // are intact only until the body ends.
  stop_workers();
}

bool Phan_len_lich_dialog::stop_workers(std::chrono::milliseconds limit) { return runs_.shutdown(limit); }

std::shared_ptr<ScheduleMap> Phan_len_lich_dialog::held_schedule() const { return runs_.held_schedule(); }

void Phan_len_lich_dialog::do_data_exchange() { tab_control_.bind(*this, ids::tab_control); }

bool Phan_len_lich_dialog::on_init_dialog() {
  // The pages must exist before the next lines use their pointers, which are not checked here. The
  // accessors further down do check them, and answer with an empty path or false when there is no
  // page.
  tab_control_.create_pages();
  auto* configuration = tab_control_.configuration();
  auto* option = tab_control_.option();
  if (remembered_) {
    for (Category category : all_categories) option->set_flag(category, remembered_->announced[index_of(category)]);
    option->set_as_notifications(remembered_->as_notifications);
  }
  tab_control_.insert_pages();
  tab_control_.show_selected_page();
  // Set after the flags were restored, so that showing remembered flags does not count as a
  // change, but before the schedule is chosen, so that a path named at start can be stored.
  configuration->set_change_handler([this] { choices_changed(); });
  option->set_change_handler([this] { choices_changed(); });
  // A file named at start wins over the remembered one, and is remembered.
  if (!path_at_start_.empty()) configuration->choose_schedule(path_at_start_);
  else if (remembered_) configuration->choose_schedule(remembered_->schedule_path);
  control(ids::progress_bar).show(false);
  control(ids::time_left).show(false);
  set_icon(resources::icon_program);
  restore_place();
  // The window shows before the activation's first message.
  if (activate_at_start_) start_activation(ActivationOrigin::unattended);
  return true;
}

// Where the program may place its windows, the window opens where it was
// left, moved within the screen as it is now.
void Phan_len_lich_dialog::restore_place() {
  if (!remembered_ || !remembered_->window_place) return;
  const WindowPlace& place = *remembered_->window_place;
  // Only the position comes from the last run when the screen area is looked up; the size is the
  // one the window has now. Without a placement area the window stays where it is.
  const ui::Rect now = rect();
  if (const auto area = ui::placement_area({place.x, place.y, now.width, now.height}))
    move(place_within(place, now, *area));
}

void Phan_len_lich_dialog::on_cancel() {
  const ui::Rect now = rect();
  if (ui::placement_area(now)) {
    // current_choices carries over the old place, which is then replaced by the present one. Where
    // the program may not place windows, this is skipped and the place remembered earlier
    // survives.
    RememberedChoices kept = current_choices();
    kept.window_place = WindowPlace{now.x, now.y, now.width, now.height};
    keep_choices(kept);
  }
  ui::Dialog::on_cancel();
}

void Phan_len_lich_dialog::open_from_later_start(const std::string& path, bool activate,
                                                 const std::string& activation_token) {
  // on_init_dialog reads both members later. The newer path replaces the older one, but activation
  // is only ever added: a start with --activate followed by one that just names a file activates
  // that file.
  if (!is_open()) {
    // Still starting: the request is carried out with the start's own.
    if (!path.empty()) path_at_start_ = path;
    activate_at_start_ = activate_at_start_ || activate;
    return;
  }
  if (!path.empty()) tab_control_.configuration()->choose_schedule(path);
  if (activate) start_activation(ActivationOrigin::unattended);
  ui::bring_forward_for_launcher(*this, activation_token);
}

// A cancelled "Schedule..." empties the path box but is no choice: the
// remembered schedule stays the one last chosen.
RememberedChoices Phan_len_lich_dialog::current_choices() {
  RememberedChoices now;
  now.schedule_path = schedule_path();
  if (now.schedule_path.empty() && remembered_) now.schedule_path = remembered_->schedule_path;
  for (Category category : all_categories) now.announced[index_of(category)] = category_flag(category);
  now.as_notifications = announce_as_notifications();
  if (remembered_) now.window_place = remembered_->window_place;
  return now;
}

void Phan_len_lich_dialog::keep_choices(const RememberedChoices& choices) {
  // An empty remembered_ differs from any choices, so the first call always stores them.
  // Afterwards equal choices are dropped, which spares a write when a handler fires without a real
  // change.
  if (remembered_ == choices) return;
  remembered_ = choices;
  if (remember_) remember_(choices);
}

void Phan_len_lich_dialog::choices_changed() { keep_choices(current_choices()); }

void Phan_len_lich_dialog::on_activate() { start_activation(ActivationOrigin::window); }

void Phan_len_lich_dialog::start_activation(ActivationOrigin origin) {
  // Disabled before the run starts, so that the worker's later enable_create(true) cannot be
  // overtaken by this call and leave the button grey.
  control(ids::create_button).enable(false);
  runs_.activate(origin);
}

void Phan_len_lich_dialog::on_view() {
  // The local shared_ptr keeps this schedule alive while the command's window is open, even if
  // runs_ comes to hold another one meanwhile.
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

std::string Phan_len_lich_dialog::schedule_path() {
  const auto* page = tab_control_.configuration();
  return page ? page->schedule_path() : std::string();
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

void Phan_len_lich_dialog::tell_without_window(const std::wstring& text) { tell_without_window_(text); }

bool Phan_len_lich_dialog::announce_as_notifications() const {
  const auto* page = tab_control_.option();
  return page && page->as_notifications();
}

std::unique_ptr<AnnouncementWindow> Phan_len_lich_dialog::create_announcement(Category category) {
  // The announcement gets a function instead of a fixed value, so the option is looked up when it
  // asks, not when it is created. The function uses this window, which therefore has to outlive
  // the announcement.
  return std::make_unique<Announcement>(this, periods_, category, [this] { return announce_as_notifications(); });
}

}  // namespace Schedule

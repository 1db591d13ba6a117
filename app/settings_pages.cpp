/*
 * Holds the user's settings so that other threads can read them while the GUI thread changes them.
 * A click updates the stored value from the control and then calls the change handler; the setters
 * update both the value and the control. The path is guarded by a mutex, the flags are atomics.
 * The tab control object needs bind(), create_pages() and insert_pages() in that order, since each
 * step uses pointers set by the one before.
 */
#include "app/settings_pages.h"

#include "base/text_codec.h"
#include "resources/configuration_page_table.h"
#include "resources/option_page_table.h"
#include "ui/file_chooser.h"

using namespace plenwick;

namespace Schedule {

Phan_len_lich__cau_hinh_dialog::Phan_len_lich__cau_hinh_dialog(ui::Dialog* owner)
    : ui::Dialog(resources::dialog_105(), owner) {
  bind(Event::click, resources::dialog105::schedule_button, [this] { on_schedule_button(); });
}

std::string Phan_len_lich__cau_hinh_dialog::schedule_path() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return schedule_path_;
}

// Whatever the chooser reports, empty when cancelled, becomes the path.
void Phan_len_lich__cau_hinh_dialog::on_schedule_button() {
  ui::FileChooserOptions options;
  options.title = resources::dialog105::text_open_chooser_title;
  options.filter = resources::schedule_chooser_filter;
  // The chooser speaks text; file names are UTF-8 in this program's locale.
  choose_schedule(NarrowText(ui::choose_file_to_open(this, options)));
}

// Keeps the bytes exactly as given; only the box gets the converted text. The handler runs even
// when the path is the same as before.
void Phan_len_lich__cau_hinh_dialog::choose_schedule(const std::string& path) {
  control(resources::dialog105::path_edit).set_text(WidenText(path));
  {
    // The lock ends before the handler runs: schedule_path() takes the same mutex, which is not
    // recursive, so a handler reading the path under the lock would deadlock.
    std::lock_guard<std::mutex> guard(mutex_);
    schedule_path_ = path;
  }
  if (changed_) changed_();
}

Phan_len_lich__lua_chon_dialog::Phan_len_lich__lua_chon_dialog(ui::Dialog* owner)
    : ui::Dialog(resources::dialog_130(), owner) {
  for (Category category : all_categories) {
    const int box = check_box_of(category);
    // box and category are copied because the handler outlives the loop pass. Any state other than
    // unchecked counts as on.
    bind(Event::click, box, [this, box, category] {
      flags_[index_of(category)].store(control(box).check() != ui::Check::unchecked);
      if (changed_) changed_();
    });
  }
  bind(Event::click, resources::dialog130::as_notifications, [this] {
    as_notifications_.store(control(resources::dialog130::as_notifications).check() != ui::Check::unchecked);
    if (changed_) changed_();
  });
}

int Phan_len_lich__lua_chon_dialog::check_box_of(Category category) {
  using namespace resources::dialog130;
  switch (category) {
    case Category::now: return present_tasks;
    case Category::past: return past_tasks;
    case Category::may_going_on: return may_going_on_tasks;
    case Category::going_on: return going_on_tasks;
  }
  return resources::no_id;
}

bool Phan_len_lich__lua_chon_dialog::flag(Category category) const {
  return flags_[index_of(category)].load();
}

// Unlike a click, this does not call the change handler.
void Phan_len_lich__lua_chon_dialog::set_flag(Category category, bool on) {
  flags_[index_of(category)].store(on);
  control(check_box_of(category)).set_check(on ? ui::Check::checked : ui::Check::unchecked);
}

void Phan_len_lich__lua_chon_dialog::set_as_notifications(bool on) {
  as_notifications_.store(on);
  control(resources::dialog130::as_notifications).set_check(on ? ui::Check::checked : ui::Check::unchecked);
}

// Flags may be set before the page has its boxes, so the boxes are filled from the stored values
// here.
bool Phan_len_lich__lua_chon_dialog::on_init_dialog() {
  for (Category category : all_categories)
    control(check_box_of(category)).set_check(flag(category) ? ui::Check::checked : ui::Check::unchecked);
  control(resources::dialog130::as_notifications)
      .set_check(as_notifications() ? ui::Check::checked : ui::Check::unchecked);
  return true;
}

void Phan_len_lich__tab_control::bind(ui::Dialog& owner, int control_id) {
  owner_ = &owner;
  control_id_ = control_id;
}

void Phan_len_lich__tab_control::create_pages() {
  // A second call keeps the existing pages, with their stored choices and the pointers already
  // handed out.
  if (!configuration_) configuration_ = std::make_unique<Phan_len_lich__cau_hinh_dialog>(owner_);
  if (!option_) option_ = std::make_unique<Phan_len_lich__lua_chon_dialog>(owner_);
}

void Phan_len_lich__tab_control::insert_pages() {
  ui::Control tabs = owner_->control(control_id_);
  tabs.add_page(*configuration_, L"Configuration");
  tabs.add_page(*option_, L"Option");
}

void Phan_len_lich__tab_control::show_selected_page() {
  ui::Control tabs = owner_->control(control_id_);
  const int selected = tabs.selected_page();
  // A negative index means no selection and becomes 0, the page inserted first; 1 stays 1.
  tabs.select_page(selected < 0 ? 0 : selected);
}

}  // namespace Schedule

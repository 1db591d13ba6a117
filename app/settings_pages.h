// The two pages of the main window's tab control: "Configuration" (the
// schedule file path) and "Option" (which categories are announced).
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/announcement_composition.h"
#include "ui/dialog.h"

namespace Schedule {

// Dialog 105: the schedule file chosen with "Schedule...".
class Phan_len_lich__cau_hinh_dialog : public plenwick::ui::Dialog {
 public:
  explicit Phan_len_lich__cau_hinh_dialog(plenwick::ui::Dialog* owner);

  // The stored path, the file system's bytes (any thread). Text typed into
  // the box is not stored.
  std::string schedule_path() const;
  // Stores the path and shows it in the path box, as a pick with
  // "Schedule..." does; the box shows the bytes as text, and that text is
  // never read back as the path.
  void choose_schedule(const std::string& path);
  // Called on the GUI thread after every choice.
  void set_change_handler(std::function<void()> handler) { changed_ = std::move(handler); }

 private:
  void on_schedule_button();

  std::function<void()> changed_;
  mutable std::mutex mutex_;
  std::string schedule_path_;
};

// Dialog 130: four check boxes, one flag per announcement category.
class Phan_len_lich__lua_chon_dialog : public plenwick::ui::Dialog {
 public:
  explicit Phan_len_lich__lua_chon_dialog(plenwick::ui::Dialog* owner);

  // The flag of a category (any thread).
  bool flag(plenwick::Category category) const;
  // Sets a flag and its box, as a click would (the box follows when open).
  void set_flag(plenwick::Category category, bool on);
  // Called on the GUI thread after the user ticks or clears a box.
  void set_change_handler(std::function<void()> handler) { changed_ = std::move(handler); }

  // "Announce as desktop notifications" (any thread), and setting it as a click would.
  bool as_notifications() const { return as_notifications_.load(); }
  void set_as_notifications(bool on);

  // The check box of each category.
  static int check_box_of(plenwick::Category category);

 protected:
  bool on_init_dialog() override;

 private:
  // Flags in the order of the categories: now, past, may going on, going on.
  std::array<std::atomic<bool>, 4> flags_{};
  std::atomic<bool> as_notifications_{false};
  std::function<void()> changed_;
};

// The tab control (control 1001 of the main window) and its two pages.
class Phan_len_lich__tab_control {
 public:
  static constexpr std::array<int, 2> page_resources = {105, 130};
  static constexpr int page_count = 2;

  // Binds the object to the tab control of `owner`.
  void bind(plenwick::ui::Dialog& owner, int control_id);

  // Constructs the page objects that do not exist yet.
  void create_pages();
  // Adds the pages as the tabs "Configuration" and "Option".
  void insert_pages();
  // Shows the selected page, "Configuration" when none is selected.
  void show_selected_page();

  Phan_len_lich__cau_hinh_dialog* configuration() const { return configuration_.get(); }
  Phan_len_lich__lua_chon_dialog* option() const { return option_.get(); }

 private:
  plenwick::ui::Dialog* owner_ = nullptr;
  int control_id_ = 0;
  std::unique_ptr<Phan_len_lich__cau_hinh_dialog> configuration_;
  std::unique_ptr<Phan_len_lich__lua_chon_dialog> option_;
};

}  // namespace Schedule

// A main window without widgets for the thread tests: it records what the
// worker threads do to it, and its announcement windows run "modally" until
// they are cancelled or close themselves, as the real ones do: blank for the
// fill delay, then the text, emptied after the show time as the window ends.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/periods.h"
#include "app/window_access.h"

namespace plenwick::testing {

// Polls `condition` until it holds or `limit` has passed.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class FakeWindow;

class FakeAnnouncement : public AnnouncementWindow {
 public:
  explicit FakeAnnouncement(FakeWindow& owner) : owner_(owner) {}
  void set_announcement_text(const std::wstring& text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    text_ = text;
  }
  std::wstring announcement_text() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
  }
  void fill_text_box(const std::wstring& text) override;
  void show_modally(const std::stop_token& stop) override;
  void cancel_dialog() override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (running_) {
      running_ = false;
      ended_.notify_all();
    }
  }

 private:
  FakeWindow& owner_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::wstring text_;
  bool running_ = false;
  size_t showing_ = 0;
};

class FakeWindow : public MainWindowAccess {
 public:
  struct Shown {
    std::wstring announcement_text;  // when the showing began
    std::wstring box_text;           // what the auto-close thread put into the box
    bool closed = false;
  };

  template <typename F>
  auto locked(F f) {
    std::lock_guard<std::mutex> guard(mutex);
    return f();
  }


  std::string schedule_path() override { return locked([&] { return path; }); }
  bool category_flag(Category category) override { return flags[index_of(category)].load(); }
  void enable_create(bool enable) override { locked([&] { create_enabled = enable; }); }
  void set_progress_range(int upper) override { locked([&] { range = upper; }); }
  void set_progress_position(int position) override { locked([&] { bar_position = position; }); }
  void show_progress_bar(bool show) override { locked([&] { bar_shown = show; }); }
  void set_time_left_text(const std::wstring& text) override {
    locked([&] {
      time_left = text;
      texts.push_back(text);
    });
  }
  void show_time_left(bool show) override { locked([&] { time_left_shown = show; }); }
  void message_box(const std::wstring& text) override { locked([&] { messages.push_back(text); }); }
  void tell_without_window(const std::wstring& text) override { locked([&] { told.push_back(text); }); }
  std::unique_ptr<AnnouncementWindow> create_announcement(Category) override {
    locked([&] { ++announcements_created; });
    return std::make_unique<FakeAnnouncement>(*this);
  }

  Periods periods;  // of the announcement windows' closing
  std::mutex mutex;
  std::string path;
  std::array<std::atomic<bool>, 4> flags{};
  bool create_enabled = true;
  int range = -1;
  int bar_position = -1;
  bool bar_shown = false;
  bool time_left_shown = false;
  std::wstring time_left;
  std::vector<std::wstring> texts;
  std::vector<std::wstring> messages;
  std::vector<std::wstring> told;  // without a window
  std::vector<Shown> shown;
  int open_announcements = 0;
  int most_open_at_once = 0;
  int announcements_created = 0;
};

// Like a real window: filling the box of a window that is not open does nothing.
inline void FakeAnnouncement::fill_text_box(const std::wstring& text) {
  owner_.locked([&] {
    std::lock_guard<std::mutex> guard(mutex_);
    if (running_) owner_.shown.at(showing_).box_text = text;
  });
}

inline void FakeAnnouncement::show_modally(const std::stop_token& stop) {
  if (stop.stop_requested()) return;  // as the real window: ends as it opens
  owner_.locked([&] {
    owner_.shown.push_back({announcement_text(), L"", false});
    owner_.most_open_at_once = std::max(owner_.most_open_at_once, ++owner_.open_announcements);
    std::lock_guard<std::mutex> guard(mutex_);
    showing_ = owner_.shown.size() - 1;
    running_ = true;
  });
  const Periods periods = owner_.locked([&] { return owner_.periods; });
  const auto cancelled_within = [&](std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, period, [&] { return !running_; });
  };
  if (!cancelled_within(periods.box_fill_delay)) {
    fill_text_box(announcement_text());
    if (!cancelled_within(periods.box_show_time)) {
      set_announcement_text(L"");
      cancel_dialog();
    }
  }
  owner_.locked([&] {
    --owner_.open_announcements;
    for (auto& s : owner_.shown) s.closed = true;
  });
}

}  // namespace plenwick::testing

#include "editor/announcement_line.h"

#include "ui/application.h"

namespace plenwick {

AnnouncementLine::AnnouncementLine(ui::Control line, std::chrono::milliseconds show_time)
    : line_(line), show_time_(show_time), timer_([this] { run_timer(); }) {}

AnnouncementLine::~AnnouncementLine() {
  {
    std::lock_guard<std::mutex> g(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  timer_.join();
}

void AnnouncementLine::set_show_time(std::chrono::milliseconds show_time) {
  std::lock_guard<std::mutex> g(shared_->mutex);
  show_time_ = show_time;
}

void AnnouncementLine::show(const std::wstring& text) {
  line_.set_text(text);
  {
    std::lock_guard<std::mutex> g(shared_->mutex);
    ++shared_->generation;
    shared_->clear_at = std::chrono::steady_clock::now() + show_time_;
    shared_->pending = true;
  }
  shared_->wake.notify_all();
}

void AnnouncementLine::run_timer() {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  for (;;) {
    shared_->wake.wait(lock, [this] { return shared_->stopping || shared_->pending; });
    if (shared_->stopping) return;
    if (std::chrono::steady_clock::now() < shared_->clear_at) {
      shared_->wake.wait_until(lock, shared_->clear_at);
      continue;  // a newer message may have moved the time
    }
    shared_->pending = false;
    const uint64_t shown = shared_->generation;
    // The clearing runs on the GUI thread, behind the setter that showed the
    // text; a message shown since then keeps the line.
    ui::post_to_gui([line = line_, shared = shared_, shown]() mutable {
      {
        std::lock_guard<std::mutex> g(shared->mutex);
        if (shared->generation != shown) return;
      }
      line.set_text(L"");
    });
  }
}

}  // namespace plenwick

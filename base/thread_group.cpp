/*
 * Runs routines on threads the group owns and joins them once they have finished. Each worker
 * shares a flag with its thread, set after the routine returns; spawn and join_all reap flagged
 * workers under the mutex, and join_all polls until only the calling thread, if it is a worker, is
 * left or the limit passes.
 */
#include "base/thread_group.h"

#include <atomic>
#include <condition_variable>

namespace plenwick {

bool sleep_unless_stopped(const std::stop_token& token, std::chrono::milliseconds period) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate is never true, so a spurious wakeup goes back to waiting and only the period or
  // a stop request ends the sleep.
  wake.wait_for(lock, token, period, [] { return false; });
  return !token.stop_requested();
}

ThreadGroup::~ThreadGroup() { join_all(); }

void ThreadGroup::spawn(std::function<void()> routine) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (closing_) return;
  reap_ended_locked();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back(Worker{std::thread([routine = std::move(routine), ended] {
                              routine();
                              ended->store(true);
                            }),
                            ended});
}

void ThreadGroup::reap_ended_locked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->ended->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool ThreadGroup::join_all(std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  const auto now = clock::now();
  // Adding milliseconds::max() to now would overflow the clock, so a limit beyond its range
  // becomes its latest time point.
  const auto deadline = limit >= std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - now)
                            ? clock::time_point::max()
                            : now + limit;
  stop_.request_stop();
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;  // no thread starts from here on
  }
  const auto waits_for = [](const Worker& w) { return w.thread.get_id() != std::this_thread::get_id(); };
  for (;;) {
    bool all_ended = true;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      reap_ended_locked();
      for (const Worker& w : workers_) all_ended = all_ended && !waits_for(w);
    }
    if (all_ended) {
      std::lock_guard<std::mutex> guard(mutex_);
      // Not empty when the caller is itself a worker: it was left out of the wait and cannot join
      // itself.
      return workers_.empty();
    }
    if (clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

size_t ThreadGroup::running() const {
  std::lock_guard<std::mutex> guard(mutex_);
  size_t count = 0;
  for (const Worker& w : workers_) count += w.ended->load() ? 0 : 1;
  return count;
}

}  // namespace plenwick

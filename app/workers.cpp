/*
 * Runs routines on their own threads and waits for them at the end. Each worker sets a shared flag
 * when its routine returns, which lets spawn() collect finished threads. Joining asks no routine
 * to stop; that takes a separate signal, such as the token sleep_unless_stopped() watches.
 */
#include "app/workers.h"

#include <atomic>
#include <condition_variable>

namespace plenwick {

bool sleep_unless_stopped(const std::stop_token& token, std::chrono::milliseconds period) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate is always false, so a stray wake-up resumes the wait; only a stop or the full
  // period ends it.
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

void ThreadGroup::join_all() {
  for (;;) {
    std::list<Worker> taken;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      closing_ = true;
      // Joining happens outside the lock, so a worker calling spawn() or running() meanwhile
      // cannot deadlock. A worker calling this itself is detached, as a thread cannot join itself.
      taken.swap(workers_);
    }
    if (taken.empty()) return;
    for (Worker& w : taken)
      if (w.thread.joinable() && w.thread.get_id() != std::this_thread::get_id()) w.thread.join();
      else if (w.thread.joinable()) w.thread.detach();
  }
}

size_t ThreadGroup::running() const {
  std::lock_guard<std::mutex> guard(mutex_);
  size_t count = 0;
  for (const Worker& w : workers_) count += w.ended->load() ? 0 : 1;
  return count;
}

}  // namespace plenwick

// Worker threads that poll with sleeps: an interruptible sleep and a group
// that owns the threads, so a stop request ends every poll at once and the
// owner can wait for all of them. No thread is ever detached.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace plenwick {

// Sleeps for `period` unless a stop is requested first. True when the
// whole period passed without a stop request.
bool sleep_unless_stopped(const std::stop_token& token, std::chrono::milliseconds period);

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup();

  // Starts `routine` on a thread of its own; joins threads that have ended.
  // Ignored once join_all has begun.
  void spawn(std::function<void()> routine);

  // Requested by join_all: the group's threads poll it to end early.
  std::stop_token stop_token() const { return stop_.get_token(); }

  // Requests the stop and waits for every thread, including those spawned
  // meanwhile, for at most `limit`. True when all have ended and been
  // joined; a thread still running after the limit stays owned by the group.
  // A thread of the group cannot wait for itself and stays owned as well.
  bool join_all(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

  // Threads that have not ended yet.
  size_t running() const;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  void reap_ended_locked();

  mutable std::mutex mutex_;
  std::list<Worker> workers_;
  bool closing_ = false;
  std::stop_source stop_;
};

}  // namespace plenwick

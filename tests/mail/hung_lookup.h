// A host name lookup that never answers, for the client's host lookup seam:
// it stands in for a resolver waiting on a name server that drops its
// packets. It is released when the object goes, so that the thread the
// client left it on ends too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mail/smtp.h"

namespace plenwick::testing_smtp {

class HungLookup {
 public:
  HungLookup() = default;
  HungLookup(const HungLookup&) = delete;
  HungLookup& operator=(const HungLookup&) = delete;
  ~HungLookup() {
    const std::lock_guard<std::mutex> guard(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

  CSmtp::HostLookup lookup() const {
    return [state = state_](const std::string&) {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->entered = true;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->released; });
      return std::vector<std::string>{"127.0.0.1"};
    };
  }

  // True once a lookup has begun (within `timeout`).
  bool wait_until_entered(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->entered; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace plenwick::testing_smtp

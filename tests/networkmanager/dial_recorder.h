// Records what a dial notifies, from the backend's thread, for the test's thread to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ras/ras_api.h"

namespace quenlow::networkmanager::testing {

class DialRecorder {
 public:
  struct Notification {
    std::uint32_t state = 0;
    std::uint32_t error = 0;
  };

  ras::DialNotifier Notifier() {
    return [shared = shared_](std::uint32_t, std::uint32_t state, std::uint32_t error) {
      std::lock_guard lock(shared->mutex);
      shared->notifications.push_back({state, error});
      shared->changed.notify_all();
    };
  }

  // Waits until the dial has an outcome: Connected, Disconnected or an error.
  bool WaitForOutcome(std::chrono::milliseconds limit) {
    return WaitUntil(limit, [](const Notification& last) {
      return last.error != 0 || last.state == ras::kStateConnected ||
             last.state == ras::kStateDisconnected;
    });
  }

  // Waits until `state` has been reported.
  bool WaitForState(std::uint32_t state, std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] {
      for (const auto& n : shared_->notifications) {
        if (n.state == state && n.error == 0) return true;
      }
      return false;
    });
  }

  std::vector<Notification> notifications() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->notifications;
  }

  // The states reported without an error, in order.
  std::vector<std::uint32_t> states() const {
    std::vector<std::uint32_t> states;
    for (const auto& n : notifications()) {
      if (n.error == 0) states.push_back(n.state);
    }
    return states;
  }

  // The error the dial ended with, 0 when none.
  std::uint32_t error() const {
    for (const auto& n : notifications()) {
      if (n.error != 0) return n.error;
    }
    return 0;
  }

 private:
  template <typename Predicate>
  bool WaitUntil(std::chrono::milliseconds limit, Predicate done) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] {
      return !shared_->notifications.empty() && done(shared_->notifications.back());
    });
  }

  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Notification> notifications;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace quenlow::networkmanager::testing

// A result handed from the bus thread to a caller that waits for it only until a deadline.
//
// The caller never blocks past its deadline; the bus thread learns from Fulfil() whether the
// caller is still there, so that work the caller gave up on (a dial it already reported as
// failed) can be undone instead of carrying on unseen.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "common/deadline.h"

namespace quenlow::networkmanager {

template <typename T>
class PendingReply {
 public:
  // Bus thread: false when the caller has stopped waiting; the value is then dropped.
  bool Fulfil(T value) {
    std::lock_guard lock(mutex_);
    if (abandoned_) return false;
    value_ = std::move(value);
    ready_.notify_all();
    return true;
  }

  // Caller: the value, or nothing when it did not come before `deadline` (the reply is then
  // abandoned and a later Fulfil() fails).
  std::optional<T> WaitUntil(const Deadline& deadline) {
    std::unique_lock lock(mutex_);
    const auto arrived = [this] { return value_.has_value(); };
    if (deadline.limited()) {
      ready_.wait_until(lock, deadline.moment(), arrived);
    } else {
      ready_.wait(lock, arrived);
    }
    if (!value_) abandoned_ = true;
    return std::move(value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
  bool abandoned_ = false;
};

}  // namespace quenlow::networkmanager

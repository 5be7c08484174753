// The backend's notification thread: delivers dial notifications to the callers' notifiers in
// the order they were queued, so that a notifier that blocks (a slow pipe write) never stalls
// the D-Bus thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/ras/ras_api.h"

namespace quenlow::networkmanager {

class DialNotifications {
 public:
  DialNotifications();
  ~DialNotifications();
  DialNotifications(const DialNotifications&) = delete;
  DialNotifications& operator=(const DialNotifications&) = delete;

  void Push(ras::ConnectionHandle handle, std::shared_ptr<const ras::DialNotifier> notifier,
            std::uint32_t state, std::uint32_t error);

  // After this returns no notification of `handle` is delivered: queued ones are dropped, new
  // ones refused, and one being delivered right now has finished (unless the caller is that
  // notifier itself, which cannot wait for its own return).
  void Silence(ras::ConnectionHandle handle);
  // The producer will never queue anything for `handle` again: its silence can be forgotten.
  void Forget(ras::ConnectionHandle handle);

 private:
  struct Item {
    ras::ConnectionHandle handle;
    std::shared_ptr<const ras::DialNotifier> notifier;
    std::uint32_t state;
    std::uint32_t error;
  };

  void Run();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable delivered_;
  std::deque<Item> queue_;
  std::unordered_set<ras::ConnectionHandle> silenced_;
  ras::ConnectionHandle delivering_ = ras::kNoConnection;
  bool stopping_ = false;
  std::thread thread_;  // last: started once everything above exists
};

}  // namespace quenlow::networkmanager

/*
 * Delivers dial notifications in the order pushed, on a thread of its own, so that Push never
 * waits for a notifier. mutex_ guards the queue, the silenced handles and the handle being
 * delivered.
 */
#include "platform/networkmanager/dial_notifications.h"

#include <algorithm>
#include <utility>

namespace quenlow::networkmanager {

DialNotifications::DialNotifications() : thread_([this] { Run(); }) {}

DialNotifications::~DialNotifications() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Notifications still queued are dropped; one already being delivered is waited for by the
    // join.
    queue_.clear();
  }
  work_.notify_all();
  thread_.join();
}

void DialNotifications::Push(ras::ConnectionHandle handle,
                             std::shared_ptr<const ras::DialNotifier> notifier, std::uint32_t state,
                             std::uint32_t error) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || silenced_.contains(handle)) return;
    queue_.push_back(Item{handle, std::move(notifier), state, error});
  }
  work_.notify_one();
}

void DialNotifications::Silence(ras::ConnectionHandle handle) {
  if (handle == ras::kNoConnection) return;  // never queued; also what "idle" looks like
  std::unique_lock lock(mutex_);
  silenced_.insert(handle);
  std::erase_if(queue_, [handle](const Item& item) { return item.handle == handle; });
  // A notifier that silences its own handle would otherwise wait for itself to return.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  // After this, no notifier for the handle is running, and Push refuses new ones until Forget.
  delivered_.wait(lock, [&] { return delivering_ != handle; });
}

void DialNotifications::Forget(ras::ConnectionHandle handle) {
  std::lock_guard lock(mutex_);
  silenced_.erase(handle);
}

void DialNotifications::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    delivering_ = item.handle;
    // Unlocked during the call, so that the notifier may itself use Push or Silence.
    lock.unlock();
    if (item.notifier && *item.notifier) {
      try {
        (*item.notifier)(ras::kDialEventMessage, item.state, item.error);
      } catch (...) {
        // A notifier that throws loses that one notification; later dials still get theirs.
      }
    }
    lock.lock();
    delivering_ = ras::kNoConnection;
    delivered_.notify_all();
  }
}

}  // namespace quenlow::networkmanager

/*
 * Exercises the queue that delivers dial notifications on a thread of its own: order, silencing a
 * handle, and reusing it after Forget. Received records what arrives and lets the test thread wait
 * for a count, while Gate holds the delivery thread inside a notifier so that a test can act at a
 * known moment. Both hand out notifiers that capture `this`, so the tests declare them before the
 * DialNotifications, which is then destroyed first.
 */
#include "platform/networkmanager/dial_notifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quenlow::networkmanager {
namespace {

constexpr auto kLimit = std::chrono::seconds(10);

// Collects (handle, state) pairs as they are delivered.
class Received {
 public:
  std::shared_ptr<const ras::DialNotifier> NotifierFor(ras::ConnectionHandle handle) {
    return std::make_shared<const ras::DialNotifier>(
        [this, handle](std::uint32_t, std::uint32_t state, std::uint32_t error) {
          std::lock_guard lock(mutex_);
          items_.push_back({handle, state, error, std::this_thread::get_id()});
          changed_.notify_all();
        });
  }

  struct Item {
    ras::ConnectionHandle handle;
    std::uint32_t state;
    std::uint32_t error;
    std::thread::id thread;
  };

  std::vector<Item> WaitForCount(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate also covers items that arrived before the wait began. When the limit passes,
    // the shorter list is returned, so callers must check the size before indexing.
    changed_.wait_for(lock, kLimit, [&] { return items_.size() >= count; });
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> items_;
};

TEST(DialNotificationsTest, DeliversInOrderOnItsOwnThread) {
  Received received;
  DialNotifications notifications;
  const auto notifier = received.NotifierFor(7);
  for (std::uint32_t state : {0u, 1u, 2u, 0x2000u}) notifications.Push(7, notifier, state, 0);
  // Repeats the state just pushed but with an error. Five items are expected, so the repeat must
  // not be merged with the one before it.
  notifications.Push(7, notifier, 0x2000, 691);
  const auto items = received.WaitForCount(5);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].state, 0u);
  EXPECT_EQ(items[2].state, 2u);
  EXPECT_EQ(items[4].error, 691u);
  EXPECT_NE(items[0].thread, std::this_thread::get_id());
}

// A notifier that blocks the delivery thread on its first call until released.
class Gate {
 public:
  std::shared_ptr<const ras::DialNotifier> Notifier() {
    return std::make_shared<const ras::DialNotifier>(
        [this](std::uint32_t, std::uint32_t, std::uint32_t) {
          // fetch_add returns the old count, so only the first call sees 0 and blocks. Later calls
          // must skip this branch, as a second set_value on the promise would throw.
          if (calls_.fetch_add(1) == 0) {
            entered_.set_value();
            released_.wait();
          }
          returned_ = true;
        });
  }
  void WaitUntilEntered() { entered_future_.wait(); }
  void Release() { release_.set_value(); }
  int calls() const { return calls_.load(); }
  bool returned() const { return returned_.load(); }

 private:
  // Members are initialised in declaration order, so each promise must stay above the future taken
  // from it.
  std::promise<void> entered_;
  std::future<void> entered_future_ = entered_.get_future();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<int> calls_{0};
  std::atomic<bool> returned_{false};
};

TEST(DialNotificationsTest, SilenceDropsWhatIsQueuedAndRefusesWhatComes) {
  Gate gate;
  Received received;
  DialNotifications notifications;
  notifications.Push(2, gate.Notifier(), 0, 0);  // holds the queue
  gate.WaitUntilEntered();
  // These three wait behind handle 2's blocked notifier, so Silence finds them still queued. State
  // 3, pushed after it, covers the refusal of new ones.
  for (std::uint32_t state : {0u, 1u, 2u}) notifications.Push(1, received.NotifierFor(1), state, 0);
  notifications.Silence(1);  // another handle is being delivered: no wait
  notifications.Push(1, received.NotifierFor(1), 3, 0);
  gate.Release();

  // Delivery is in order: once handle 3's notification arrived, handle 1's would have.
  notifications.Push(3, received.NotifierFor(3), 0, 0);
  auto items = received.WaitForCount(1);
  // Had any of handle 1's notifications got through, it would have been delivered before handle
  // 3's and would sit at items[0].
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].handle, 3u);

  // Once forgotten, the handle may be used again.
  notifications.Forget(1);
  notifications.Push(1, received.NotifierFor(1), 5, 0);
  items = received.WaitForCount(2);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].handle, 1u);
}

TEST(DialNotificationsTest, SilenceWaitsForTheNotificationBeingDelivered) {
  Gate gate;
  DialNotifications notifications;
  notifications.Push(1, gate.Notifier(), 0, 0);
  gate.WaitUntilEntered();
  auto silenced = std::async(std::launch::async, [&] {
    notifications.Silence(1);
    // Read straight after Silence returns: true means the notifier had already run to its end by
    // then.
    return gate.returned();
  });
  gate.Release();
  EXPECT_TRUE(silenced.get()) << "Silence returned while the notifier was still running";
}

TEST(DialNotificationsTest, SilencingTheNullHandleReturnsAtOnce) {
  DialNotifications notifications;
  // Without launch::async the task could be deferred, and wait_for would then report deferred
  // instead of ready.
  auto silenced = std::async(std::launch::async, [&] { notifications.Silence(0); });
  EXPECT_EQ(silenced.wait_for(kLimit), std::future_status::ready);
}

TEST(DialNotificationsTest, ANotifierMaySilenceItsOwnHandle) {
  DialNotifications notifications;
  std::promise<void> done;
  auto notifier =
      std::make_shared<const ras::DialNotifier>([&](std::uint32_t, std::uint32_t, std::uint32_t) {
        // This runs on the delivery thread, so if Silence waited here for the current delivery to
        // end, it would wait for itself and `done` would never be set.
        notifications.Silence(4);
        done.set_value();
      });
  notifications.Push(4, notifier, 0, 0);
  EXPECT_EQ(done.get_future().wait_for(kLimit), std::future_status::ready);
}

}  // namespace
}  // namespace quenlow::networkmanager

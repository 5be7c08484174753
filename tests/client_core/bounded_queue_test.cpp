// The queue under the dial hand-off, between the reader thread and the thread that shows: order,
// back-pressure on a full queue, the deadline of a wait, and Close letting every waiter go.
#include "client/core/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quenlow::client {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kLongWait{10};

TEST(BoundedQueueTest, ItemsArriveInOrderAcrossThreads) {
  BoundedQueue<int> queue(4);
  constexpr int kItems = 1000;  // far more than fit: the producer waits for the consumer often
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) ASSERT_TRUE(queue.Push(i));
  });
  std::vector<int> received;
  for (int i = 0; i < kItems; ++i) {
    const std::optional<int> item = queue.Pop(Deadline::After(kLongWait));
    ASSERT_TRUE(item.has_value()) << "after " << i;
    received.push_back(*item);
  }
  producer.join();
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(received[i], i);
}

TEST(BoundedQueueTest, AFullQueueHoldsTheProducerUntilAnItemIsTaken) {
  BoundedQueue<int> queue(2);
  ASSERT_TRUE(queue.Push(1));
  ASSERT_TRUE(queue.Push(2));
  std::atomic<bool> pushed{false};
  std::thread producer([&] { pushed = queue.Push(3); });
  // Nothing has been taken: however long the producer runs, its push cannot have finished.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(pushed);
  EXPECT_EQ(queue.Pop(Deadline::After(kLongWait)), 1);
  producer.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(queue.Pop(Deadline::After(kLongWait)), 2);
  EXPECT_EQ(queue.Pop(Deadline::After(kLongWait)), 3);
}

TEST(BoundedQueueTest, AWaitEndsEmptyAtItsDeadline) {
  BoundedQueue<int> queue(2);
  EXPECT_EQ(queue.Pop(Deadline::After(0ms)), std::nullopt);
  const Deadline deadline = Deadline::After(30ms);
  EXPECT_EQ(queue.Pop(deadline), std::nullopt);
  EXPECT_TRUE(deadline.Expired());  // it did not give up early
}

TEST(BoundedQueueTest, CloseLetsABlockedProducerAndConsumerGo) {
  BoundedQueue<int> full(1);
  ASSERT_TRUE(full.Push(1));
  std::atomic<int> push_result{-1};
  std::thread producer([&] { push_result = full.Push(2) ? 1 : 0; });

  BoundedQueue<int> empty(1);
  std::atomic<bool> popped_nothing{false};
  std::thread consumer([&] { popped_nothing = !empty.Pop(Deadline::Never()).has_value(); });

  full.Close();
  empty.Close();
  producer.join();
  consumer.join();
  EXPECT_EQ(push_result, 0);  // refused: the item is dropped
  EXPECT_TRUE(popped_nothing);
  // What was queued before the close can still be taken; later pushes are refused.
  EXPECT_EQ(full.Pop(Deadline::Never()), 1);
  EXPECT_EQ(full.Pop(Deadline::Never()), std::nullopt);
  EXPECT_FALSE(full.Push(3));
}

}  // namespace
}  // namespace quenlow::client

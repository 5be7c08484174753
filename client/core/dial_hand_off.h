// The dial messages of one exchange, handed from the reader thread to the thread that shows them
// through a queue of fixed capacity. A full queue makes the reader wait, which stops it reading
// from the server: a server that streams faster than the messages are shown (or without end) is
// held back, never stored up. The end of the exchange waits for room like any other message, so
// it is always delivered to a thread that keeps taking.
//
// Each front end adapts it: quenlowctl's main thread waits in Take; QuenlowC's window is woken
// by an event it is posted from `on_queued` and takes what is waiting.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "client/core/bounded_queue.h"
#include "client/core/dial_observer.h"
#include "common/deadline.h"

namespace quenlow::client {

class DialHandOff final : public DialObserver {
 public:
  static constexpr std::size_t kCapacity = 64;

  // `on_queued`, when given, runs on the reader thread after each message has been queued.
  explicit DialHandOff(std::function<void()> on_queued = {}, std::size_t capacity = kCapacity)
      : queue_(capacity), on_queued_(std::move(on_queued)) {}

  // The reader's side: each message is queued as a DialMessage (a break-off as a failed final
  // message that carries its Error), waiting for room; dropped once the hand-off is shut.
  void OnDialProgress(std::string_view text_cp932) override;
  void OnDialFinished(DialOutcome outcome, std::string_view text_cp932) override;
  void OnDialBrokenOff(const Error& why, std::string_view text_cp932) override;

  // The oldest message, waiting for one until `deadline` (a deadline already passed: only what
  // is waiting now). Nothing when the deadline passed first, or once shut and empty.
  std::optional<DialMessage> Take(const Deadline& deadline) { return queue_.Pop(deadline); }
  // For the owner, before it closes the exchange when nobody will take any more: a reader
  // waiting for room lets go at once, and every later message is dropped.
  void Shut() { queue_.Close(); }
  std::size_t messages_waiting() const { return queue_.size(); }

 private:
  void Hand(DialMessage message);

  BoundedQueue<DialMessage> queue_;
  const std::function<void()> on_queued_;
};

}  // namespace quenlow::client

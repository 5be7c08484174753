// The dial exchange's reader thread: its body, and the gate through which it calls the observer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "client/core/dial_observer.h"

namespace quenlow::pipe {
class ClientPipe;
}

namespace quenlow::client {

// What a dial exchange may take from the server before the reader gives up on it. A real dial
// reports a few dozen state changes, each within a minute or so; a server that streams without
// end or goes silent must not hold the client (and its memory) for ever.
struct DialLimits {
  std::size_t max_progress_messages = 10000;
  std::chrono::milliseconds silence = std::chrono::seconds(120);
};

// The reader's only way to the observer, closed by the exchange's owner. Calls and Close exclude
// each other (one lock): once Close has begun no call begins, and Close returns only after a call
// in progress has returned. Close marks the gate at once, before it waits for that call.
class DialDelivery {
 public:
  explicit DialDelivery(DialObserver& observer) : observer_(observer) {}
  DialDelivery(const DialDelivery&) = delete;
  DialDelivery& operator=(const DialDelivery&) = delete;

  // Each calls the observer and returns true, or returns false without calling it once Close has
  // begun.
  bool Progress(std::string_view text_cp932);
  bool Finished(DialOutcome outcome, std::string_view text_cp932);
  bool BrokenOff(const Error& why, std::string_view text_cp932);

  // Called by the owner, on its own thread; may wait for the observer call in progress.
  void Close();
  bool closing() const { return closing_.load(std::memory_order_acquire); }

 private:
  DialObserver& observer_;
  // Held by a call for its whole length, and by Close once it has marked the gate.
  std::mutex call_mutex_;
  // Stored (release) by Close before it takes the lock; read (acquire) under the lock by calls.
  std::atomic<bool> closing_{false};
};

// Reads the exchange's messages and hands each one to `delivery`: notifications as progress,
// then the final reply ("接続完了" connected, "接続失敗" failed); then returns. It breaks off
// (DialObserver::OnDialBrokenOff) when a read fails, when more than `limits.max_progress_messages`
// notifications come, or when nothing comes for `limits.silence`. Once the delivery is closed
// nothing more reaches the observer: a read that fails because the owner closed the pipe ends the
// thread quietly. `pipe` and `delivery` must outlive the call. Never throws: the thread it runs
// on must not take the process down (with a password in its memory) over a failed allocation.
void RunDialReader(pipe::ClientPipe& pipe, DialDelivery& delivery, DialLimits limits);

}  // namespace quenlow::client

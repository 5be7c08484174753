// The client core's dial hand-off adapted to the main window: the reader thread queues each
// message in the hand-off (at most client::DialHandOff::kCapacity of them, so a server that
// streams faster than the window takes them is held back, never stored up) and posts the window
// a wake-up event when none is pending already; the window takes what waits, on the GUI thread.
#pragma once

#include <QEvent>
#include <atomic>
#include <cstddef>
#include <optional>

#include "client/core/dial_hand_off.h"

class QObject;

namespace quenlow::gui {

// The window message that says dial messages wait.
inline constexpr QEvent::Type WM_DIALEVENT = static_cast<QEvent::Type>(0x8064);

class PostingDialHandOff {
 public:
  // `receiver` must outlive the exchange.
  explicit PostingDialHandOff(QObject& receiver);
  PostingDialHandOff(const PostingDialHandOff&) = delete;
  PostingDialHandOff& operator=(const PostingDialHandOff&) = delete;

  // What PipeClient::StartDial is given.
  client::DialObserver& observer() { return hand_off_; }

  // `event` is the wake-up: true for it (and from then on a new message posts a new one).
  // Receivers look at every event through this: it also tells ThreadSanitizer about the
  // hand-over, which Qt's own locks hide from it in an uninstrumented Qt.
  bool Woken(QEvent* event);
  // On the receiver's thread: the oldest message waiting, without waiting for one.
  std::optional<client::DialMessage> TakeWaiting();

  // Lets a reader waiting for room go for good; later messages are dropped. The owner calls it
  // before closing the exchange when the receiver may not be handling events any more (the close
  // would otherwise wait for ever for a reader that waits for the window).
  void Shut() { hand_off_.Shut(); }
  std::size_t messages_waiting() const { return hand_off_.messages_waiting(); }

 private:
  void WakeReceiver();

  QObject& receiver_;
  // Set (acq_rel) by the reader when it posts; cleared by the receiver before it takes messages,
  // so a message queued after that clearing posts again and none is left unseen.
  std::atomic<bool> wake_pending_{false};
  client::DialHandOff hand_off_{[this] { WakeReceiver(); }};
};

}  // namespace quenlow::gui

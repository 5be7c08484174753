// The client core's dial observer adapted to the main window: each message of the exchange
// becomes an event posted to the window, which handles it on the GUI thread.
#pragma once

#include <QEvent>
#include <string>
#include <string_view>

#include "client/core/dial_observer.h"

class QObject;

namespace quenlow::gui {

// The window message that carries dial-exchange texts.
inline constexpr QEvent::Type WM_DIALEVENT = static_cast<QEvent::Type>(0x8064);

// One message of a dial exchange; owns its copy of the text and the outcome. It is built on the
// reader thread and read on the receiver's, handed over by Qt's event queue. Receivers look at
// events through `From`, which also tells ThreadSanitizer about the hand-over: Qt's own locks
// are invisible to it in an uninstrumented Qt.
class DialEvent : public QEvent {
 public:
  explicit DialEvent(client::DialMessage message)
      : QEvent(WM_DIALEVENT), message_(std::move(message)) {}
  ~DialEvent() override;
  DialEvent(const DialEvent&) = delete;
  DialEvent& operator=(const DialEvent&) = delete;

  // Posts a new event to `receiver`'s thread; Qt owns it from then on and deletes it after
  // delivery, or with the receiver.
  static void Post(QObject& receiver, client::DialMessage message);
  // `event` as a DialEvent when it is one, otherwise nullptr.
  static const DialEvent* From(QEvent* event);

  const client::DialMessage& message() const { return message_; }

 private:
  client::DialMessage message_;
};

// Posts a DialEvent to `receiver` for every message, from the reader thread. The receiver
// handles them on its own thread, in order; it must outlive the exchange (its owner closes the
// exchange before it goes).
class PostingDialObserver final : public client::DialObserver {
 public:
  explicit PostingDialObserver(QObject& receiver) : receiver_(receiver) {}

  void OnDialProgress(std::string_view text_cp932) override;
  void OnDialFinished(client::DialOutcome outcome, std::string_view text_cp932) override;

 private:
  QObject& receiver_;
};

}  // namespace quenlow::gui

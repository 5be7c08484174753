// The client core's dial observer adapted to the main window: each message of the exchange
// becomes an event posted to the window, which handles it on the GUI thread. At most
// DialEventRoom::kPlaces of them wait at once: a server that streams faster than the window
// takes the messages is held back, never stored up.
#pragma once

#include <QEvent>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "client/core/dial_observer.h"

class QObject;

namespace quenlow::gui {

// The window message that carries dial-exchange texts.
inline constexpr QEvent::Type WM_DIALEVENT = static_cast<QEvent::Type>(0x8064);

// Places for dial events in the window's event queue. The reader takes one before it posts an
// event, and the event gives it back once handled or discarded; with every place taken the reader
// waits, which stops it reading from the server. Shared by the observer and its events, each of
// which may outlive the other.
class DialEventRoom {
 public:
  static constexpr std::size_t kPlaces = 64;
  explicit DialEventRoom(std::size_t places = kPlaces) : places_(places > 0 ? places : 1) {}

  // Takes a place, waiting for one; false once the room is shut.
  bool Take();
  void GiveBack();
  // Wakes a waiting reader for good: every Take from now on fails at once.
  void Shut();
  std::size_t taken() const;

 private:
  const std::size_t places_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t taken_ = 0;
  bool shut_ = false;
};

// One message of a dial exchange; owns its copy of the text and the outcome. It is built on the
// reader thread and read on the receiver's, handed over by Qt's event queue. Receivers look at
// events through `From`, which also tells ThreadSanitizer about the hand-over: Qt's own locks
// are invisible to it in an uninstrumented Qt.
class DialEvent : public QEvent {
 public:
  // `room`, when given, gets its place back when the event goes.
  explicit DialEvent(client::DialMessage message, std::shared_ptr<DialEventRoom> room = nullptr)
      : QEvent(WM_DIALEVENT), message_(std::move(message)), room_(std::move(room)) {}
  ~DialEvent() override;
  DialEvent(const DialEvent&) = delete;
  DialEvent& operator=(const DialEvent&) = delete;

  // Posts a new event to `receiver`'s thread; Qt owns it from then on and deletes it after
  // delivery, or with the receiver.
  static void Post(QObject& receiver, client::DialMessage message,
                   std::shared_ptr<DialEventRoom> room = nullptr);
  // `event` as a DialEvent when it is one, otherwise nullptr.
  static const DialEvent* From(QEvent* event);

  const client::DialMessage& message() const { return message_; }

 private:
  client::DialMessage message_;
  std::shared_ptr<DialEventRoom> room_;
};

// Posts a DialEvent to `receiver` for every message, from the reader thread, waiting while
// kPlaces of them wait to be handled. The receiver handles them on its own thread, in order; it
// must outlive the exchange. Its owner shuts the observer before it closes the exchange when
// the receiver may not be handling events any more (a reader waiting for room would otherwise
// keep the close waiting for ever); a shut observer drops the messages.
class PostingDialObserver final : public client::DialObserver {
 public:
  explicit PostingDialObserver(QObject& receiver) : receiver_(receiver) {}

  void OnDialProgress(std::string_view text_cp932) override;
  void OnDialFinished(client::DialOutcome outcome, std::string_view text_cp932) override;

  void Shut() { room_->Shut(); }
  // Events posted and not yet handled.
  std::size_t events_waiting() const { return room_->taken(); }

 private:
  void Post(client::DialMessage message);

  QObject& receiver_;
  std::shared_ptr<DialEventRoom> room_ = std::make_shared<DialEventRoom>();
};

}  // namespace quenlow::gui

#include "client/gui/dial_event.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
#define QUENLOW_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUENLOW_THREAD_SANITIZER 1
#endif
#endif

#if defined(QUENLOW_THREAD_SANITIZER)
// ThreadSanitizer's interface for synchronisation it cannot see by itself.
extern "C" void __tsan_acquire(void* addr);  // NOLINT(bugprone-reserved-identifier)
extern "C" void __tsan_release(void* addr);  // NOLINT(bugprone-reserved-identifier)
#endif

namespace quenlow::gui {
namespace {

// The posting thread releases the event's address after building it; the receiving thread
// acquires it before the first read. Without ThreadSanitizer both are nothing.
void MarkHandedOver([[maybe_unused]] QEvent* event) {
#if defined(QUENLOW_THREAD_SANITIZER)
  __tsan_release(event);
#endif
}

void MarkTakenOver([[maybe_unused]] QEvent* event) {
#if defined(QUENLOW_THREAD_SANITIZER)
  __tsan_acquire(event);
#endif
}

}  // namespace

bool DialEventRoom::Take() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return shut_ || taken_ < places_; });
  if (shut_) return false;
  ++taken_;
  return true;
}

void DialEventRoom::GiveBack() {
  const std::lock_guard lock(mutex_);
  if (taken_ > 0) --taken_;
  freed_.notify_all();
}

void DialEventRoom::Shut() {
  const std::lock_guard lock(mutex_);
  shut_ = true;
  freed_.notify_all();
}

std::size_t DialEventRoom::taken() const {
  const std::lock_guard lock(mutex_);
  return taken_;
}

// An event Qt discards undelivered (its receiver gone) is deleted without passing through From.
DialEvent::~DialEvent() {
  MarkTakenOver(this);
  if (room_) room_->GiveBack();
}

void DialEvent::Post(QObject& receiver, client::DialMessage message,
                     std::shared_ptr<DialEventRoom> room) {
  auto* event = new DialEvent(std::move(message), std::move(room));
  MarkHandedOver(event);
  QCoreApplication::postEvent(&receiver, event);
}

const DialEvent* DialEvent::From(QEvent* event) {
  MarkTakenOver(event);
  return event->type() == WM_DIALEVENT ? static_cast<const DialEvent*>(event) : nullptr;
}

void PostingDialObserver::Post(client::DialMessage message) {
  if (!room_->Take()) return;
  DialEvent::Post(receiver_, std::move(message), room_);
}

void PostingDialObserver::OnDialProgress(std::string_view text_cp932) {
  Post({.outcome = std::nullopt, .text_cp932 = std::string(text_cp932)});
}

void PostingDialObserver::OnDialFinished(client::DialOutcome outcome, std::string_view text_cp932) {
  Post({.outcome = outcome, .text_cp932 = std::string(text_cp932)});
}

}  // namespace quenlow::gui

#include "client/gui/dial_event.h"

#include <QCoreApplication>

#include "common/deadline.h"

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

// Built on the reader thread, read and deleted on the receiver's. The messages themselves go
// through the hand-off's lock, which ThreadSanitizer sees.
class DialWakeEvent final : public QEvent {
 public:
  DialWakeEvent() : QEvent(WM_DIALEVENT) {}
  // An event Qt discards undelivered (its receiver gone) is deleted without passing Woken.
  ~DialWakeEvent() override { MarkTakenOver(this); }
  DialWakeEvent(const DialWakeEvent&) = delete;
  DialWakeEvent& operator=(const DialWakeEvent&) = delete;
};

}  // namespace

PostingDialHandOff::PostingDialHandOff(QObject& receiver) : receiver_(receiver) {}

void PostingDialHandOff::WakeReceiver() {
  if (wake_pending_.exchange(true, std::memory_order_acq_rel)) return;
  auto* event = new DialWakeEvent();
  MarkHandedOver(event);
  QCoreApplication::postEvent(&receiver_, event);
}

bool PostingDialHandOff::Woken(QEvent* event) {
  MarkTakenOver(event);
  if (event->type() != WM_DIALEVENT) return false;
  wake_pending_.store(false, std::memory_order_release);
  return true;
}

std::optional<client::DialMessage> PostingDialHandOff::TakeWaiting() {
  return hand_off_.Take(Deadline::After(std::chrono::milliseconds(0)));
}

}  // namespace quenlow::gui

#include "service/core/listener_state.h"

namespace quenlow::service {

std::uint64_t DialCompletion::Reset() {
  std::lock_guard lock(mutex_);
  DialDone = false;
  DialFailed = false;
  return ++generation_;
}

bool DialCompletion::Wait() {
  std::unique_lock lock(mutex_);
  // DialFailed is only ever set together with DialDone, so waiting for DialDone also ends the
  // wait as soon as a failure is seen.
  done_changed_.wait(lock, [this] { return DialDone || DialFailed; });
  return DialFailed;
}

}  // namespace quenlow::service

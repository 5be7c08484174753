/*
 * Waiting blocks the calling thread for at least the requested duration.
 */
#include "service/core/message_sink.h"

#include <thread>

namespace quenlow::service {

void RealSleeper::SleepFor(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace quenlow::service

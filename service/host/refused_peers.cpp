#include "service/host/refused_peers.h"

#include <string>

#include "service/host/service_events.h"

namespace quenlow::service {

void RefusedPeerRecords::Refused(const pipe::PeerAddress& peer) noexcept {
  try {
    const std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (!started_ || now - window_start_ >= kRefusalRecordWindow) {
      started_ = true;
      window_start_ = now;
      recorded_in_window_ = 0;
    }
    if (recorded_in_window_ == kRefusalRecordsPerMinute) {
      ++unrecorded_;
      return;
    }
    ++recorded_in_window_;
    const std::string address = peer.ToString();
    if (unrecorded_ == 0) {
      event_log_.LogEvent(events::kPeerRefused, address);
      return;
    }
    const std::string count = std::to_string(unrecorded_);
    unrecorded_ = 0;
    event_log_.LogEvent(events::kPeerRefused, address, {{"unrecorded", count}});
  } catch (...) {
    // Without memory the record is lost; the peer is refused all the same.
  }
}

}  // namespace quenlow::service

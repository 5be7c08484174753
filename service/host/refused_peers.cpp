/*
 * Turns refused connections into warning records without letting a flood through. The two public
 * methods only pick the event; Record then does the counting and logging under one mutex, because
 * callers arrive on different threads. No exception reaches those threads.
 */
#include "service/host/refused_peers.h"

#include <string>

#include "service/core/service_events.h"

namespace quenlow::service {

void RefusedPeerRecords::Refused(const pipe::PeerAddress& peer) noexcept {
  Record(events::kPeerRefused, peer);
}

void RefusedPeerRecords::ChannelRefused(const pipe::PeerAddress& peer, pipe::ChannelRefusal why,
                                        const std::string& fingerprint) noexcept {
  switch (why) {
    case pipe::ChannelRefusal::kPlainFromNetwork:
      Record(events::kPlainChannelRefused, peer);
      return;
    case pipe::ChannelRefusal::kHandshakeStalled:
    case pipe::ChannelRefusal::kHandshakeFailed:
      Record(events::kHandshakeFailed, peer);
      return;
    case pipe::ChannelRefusal::kClientNotApproved:
      Record(events::kClientNotApproved, peer, fingerprint);
      return;
  }
}

void RefusedPeerRecords::Record(const eventlog::EventDefinition& event,
                                const pipe::PeerAddress& peer,
                                std::string_view fingerprint) noexcept {
  try {
    const std::lock_guard lock(mutex_);
    const auto now = clock_();
    // A window opens with a refusal, not on a fixed tick: one opened at 0 s still holds at 59 s,
    // and a refusal at 60 s opens the next. The unrecorded count is left alone here, as it belongs
    // on the next record.
    if (!started_ || now - window_start_ >= kRefusalRecordWindow) {
      started_ = true;
      window_start_ = now;
      recorded_in_window_ = 0;
    }
    // With a limit of 10, 25 refusals in one window leave 10 records and a count of 15; the next
    // window's first record carries unrecorded=15.
    if (recorded_in_window_ == kRefusalRecordsPerMinute) {
      ++unrecorded_;
      return;
    }
    ++recorded_in_window_;
    // Both strings are built before the count is cleared, so running out of memory here keeps the
    // count for a later record.
    const std::string address = peer.ToString();
    const std::string count = std::to_string(unrecorded_);
    const bool counted = unrecorded_ != 0;
    unrecorded_ = 0;
    if (fingerprint.empty()) {
      if (counted) {
        event_log_.LogEvent(event, address, {{"unrecorded", count}});
      } else {
        event_log_.LogEvent(event, address);
      }
    } else if (counted) {
      event_log_.LogEvent(event, address, {{"fingerprint", fingerprint}, {"unrecorded", count}});
    } else {
      event_log_.LogEvent(event, address, {{"fingerprint", fingerprint}});
    }
  } catch (...) {
    // Without memory the record is lost; the peer is refused all the same.
  }
}

}  // namespace quenlow::service

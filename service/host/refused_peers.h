// The warning records of refused peers, rate-limited: a scan of the dial-up side may knock
// thousands of times a minute, and a record for each would bury everything else in the log. Peers
// the filter refused and clients the secure channel closed share one budget: a flood of either
// kind must not bury the other records.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/eventlog/event_log.h"
#include "platform/pipe/message_pipe.h"
#include "platform/pipe/peer_address.h"

namespace quenlow::service {

// At most this many refusal records a minute; the rest are counted and the count rides on the
// first record after the minute.
inline constexpr std::size_t kRefusalRecordsPerMinute = 10;
inline constexpr std::chrono::seconds kRefusalRecordWindow{60};

class RefusedPeerRecords {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit RefusedPeerRecords(eventlog::EventLog& event_log,
                              Clock clock = std::chrono::steady_clock::now)
      : event_log_(event_log), clock_(std::move(clock)) {}

  // Called on the accepting threads (see pipe::ListenOptions::on_peer_refused).
  void Refused(const pipe::PeerAddress& peer) noexcept;
  // Called on the exchange threads (see pipe::ListenOptions::on_channel_refused); `fingerprint`
  // is the client certificate's when one was presented.
  void ChannelRefused(const pipe::PeerAddress& peer, pipe::ChannelRefusal why,
                      const std::string& fingerprint) noexcept;

 private:
  // `fingerprint` empty: the record has no such fact.
  void Record(const eventlog::EventDefinition& event, const pipe::PeerAddress& peer,
              std::string_view fingerprint = {}) noexcept;

  eventlog::EventLog& event_log_;
  Clock clock_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point window_start_{};  // guarded by mutex_
  std::size_t recorded_in_window_ = 0;                    // guarded by mutex_
  std::size_t unrecorded_ = 0;                            // guarded by mutex_
  bool started_ = false;                                  // guarded by mutex_
};

}  // namespace quenlow::service

// The refilling attack on the grant queue, shared by the end-to-end test and the queue bench:
// from each of several loopback addresses, a number of connections that take their places in the
// queue and, once granted, send nothing; every one the server drops or turns away is opened again
// at once. And the honest client it is measured against: one request from another address.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quenlow::testing {

class RefillingAttack {
 public:
  // Starts at once: one thread per address in `sources`, each keeping `places_per_source`
  // connections to 127.0.0.1:`port`.
  RefillingAttack(std::uint16_t port, const std::vector<std::string>& sources,
                  std::size_t places_per_source);
  ~RefillingAttack();
  RefillingAttack(const RefillingAttack&) = delete;
  RefillingAttack& operator=(const RefillingAttack&) = delete;

  // Waits until the attackers have been told 'W' `count` times in all (their places are taken);
  // false when that did not happen within `timeout`.
  bool AwaitQueued(std::size_t count, std::chrono::milliseconds timeout) const;
  // How often the attackers were granted the instance so far.
  std::size_t grants() const { return grants_.load(std::memory_order_relaxed); }
  // Ends every thread and closes their connections.
  void Stop();

 private:
  void HoldPlaces(const std::string& source);

  const std::uint16_t port_;
  const std::size_t places_per_source_;
  // Counters read by other threads for reports only: relaxed.
  std::atomic<std::size_t> grants_{0};
  std::atomic<std::size_t> queued_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// One status request from `source` as a well-behaved client sends it: connect, wait for 'G'
// (after 'W' if need be), send the request, read the reply. How long it took until the reply came,
// or nothing when it was turned away ('B'), or got no reply within `limit`.
std::optional<std::chrono::milliseconds> TimedStatusRequest(std::uint16_t port,
                                                            const std::string& source,
                                                            std::chrono::milliseconds limit);

}  // namespace quenlow::testing

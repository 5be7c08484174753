// A second client on this machine that dials an entry, as another user's desktop does: its dial
// exchange holds the service's single instance until the dial ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "client/core/dial_observer.h"
#include "client/core/pipe_client.h"

namespace quenlow::gui::testing {

class AnotherClient {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts dialing `entry_cp932` on this machine's server (QUENLOW_PORT), trying again while the
  // instance is busy; throws when the dial does not start within ten seconds.
  explicit AnotherClient(const std::string& entry_cp932);
  ~AnotherClient();
  AnotherClient(const AnotherClient&) = delete;
  AnotherClient& operator=(const AnotherClient&) = delete;

  // Waits for the dial's final message; its moment, or nothing when `limit` passed first.
  std::optional<Clock::time_point> WaitForEnd(std::chrono::milliseconds limit);

 private:
  class EndObserver final : public client::DialObserver {
   public:
    void OnDialProgress(std::string_view) override {}
    void OnDialFinished(client::DialOutcome, std::string_view) override;
    std::optional<Clock::time_point> WaitForEnd(std::chrono::milliseconds limit);

   private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<Clock::time_point> end_;
  };

  EndObserver observer_;
  client::PipeClient pipe_;
};

}  // namespace quenlow::gui::testing

// The moment a wait gives up, on the steady clock; or no limit at all, said explicitly.
#pragma once

#include <chrono>
#include <optional>

namespace quenlow {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // No limit: waits end only when what they wait for happens.
  static Deadline Never() { return Deadline(std::nullopt); }
  static Deadline After(std::chrono::milliseconds duration) {
    return Deadline(Clock::now() + duration);
  }
  static Deadline At(Clock::time_point moment) { return Deadline(moment); }

  bool limited() const { return moment_.has_value(); }
  // Only meaningful when limited().
  Clock::time_point moment() const { return *moment_; }
  bool Expired() const { return moment_ && Clock::now() >= *moment_; }
  // Time left, never negative; nothing when there is no limit.
  std::optional<std::chrono::milliseconds> Remaining() const {
    if (!moment_) return std::nullopt;
    const auto left = *moment_ - Clock::now();
    if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
    // Rounded up, so that a wait of the time left never ends before the deadline.
    return std::chrono::ceil<std::chrono::milliseconds>(left);
  }
  // The earlier of two deadlines (no limit loses to any limit).
  static Deadline Earlier(const Deadline& a, const Deadline& b) {
    if (!a.moment_) return b;
    if (!b.moment_) return a;
    return *a.moment_ <= *b.moment_ ? a : b;
  }

 private:
  explicit Deadline(std::optional<Clock::time_point> moment) : moment_(moment) {}
  std::optional<Clock::time_point> moment_;
};

}  // namespace quenlow

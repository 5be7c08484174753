/*
 * Keeps a server's grant queue occupied from several source addresses and times an ordinary
 * request beside that load. Each source has one thread that owns its connections, so the threads
 * share only the atomic counters and the stop flag. TimedStatusRequest is independent of them and
 * runs on the caller's thread.
 */
#include "tests/support/queue_attack.h"

#include <poll.h>

#include <memory>
#include <stdexcept>

#include "tests/support/raw_client.h"

namespace quenlow::testing {
namespace {

using namespace std::chrono_literals;

// How long an attacker's wait for its sockets lasts before it looks at the stop flag again.
constexpr int kPollMillis = 20;

}  // namespace

RefillingAttack::RefillingAttack(std::uint16_t port, const std::vector<std::string>& sources,
                                 std::size_t places_per_source)
    : port_(port), places_per_source_(places_per_source) {
  for (const std::string& source : sources) {
    // The lambda copies source, as the caller's vector may be gone while the thread runs. threads_
    // is the last member, so the counters and flag exist before a thread starts.
    threads_.emplace_back([this, source] { HoldPlaces(source); });
  }
}

RefillingAttack::~RefillingAttack() { Stop(); }

void RefillingAttack::Stop() {
  stop_.store(true, std::memory_order_relaxed);
  for (std::thread& thread : threads_) {
    // A joined thread is no longer joinable, so the destructor can call Stop again.
    if (thread.joinable()) thread.join();
  }
}

bool RefillingAttack::AwaitQueued(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // queued_ counts every 'W' ever read and does not fall when a place is lost, so a reopened
  // connection can count twice.
  while (queued_.load(std::memory_order_relaxed) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void RefillingAttack::HoldPlaces(const std::string& source) {
  std::vector<std::unique_ptr<RawClient>> places(places_per_source_);
  while (!stop_.load(std::memory_order_relaxed)) {
    for (std::unique_ptr<RawClient>& place : places) {
      if (place != nullptr) continue;
      try {
        place = std::make_unique<RawClient>(port_, source);
      } catch (const std::runtime_error&) {
        // The server is not there (yet, or any more): try again at the next round.
      }
    }
    // Built anew each round with one entry per place, so index i means the same in both vectors.
    // poll ignores a descriptor of -1 and leaves its revents 0; if all places are empty, it simply
    // sleeps 20 ms, which paces the retries.
    std::vector<pollfd> watched;
    for (const std::unique_ptr<RawClient>& place : places) {
      watched.push_back(
          {.fd = place != nullptr ? place->fd() : -1, .events = POLLIN, .revents = 0});
    }
    if (::poll(watched.data(), watched.size(), kPollMillis) <= 0) continue;
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (watched[i].revents == 0) continue;
      // A hang-up also sets revents; the read then returns an empty string and the place is reset
      // below.
      const std::string grant = places[i]->Read(1, 100ms);  // poll saw it: no wait
      if (grant == "W") {
        queued_.fetch_add(1, std::memory_order_relaxed);
      } else if (grant == "G") {
        grants_.fetch_add(1, std::memory_order_relaxed);  // and now say nothing
      } else {
        places[i].reset();  // turned away ('B') or dropped: take the place again
      }
    }
  }
}

std::optional<std::chrono::milliseconds> TimedStatusRequest(std::uint16_t port,
                                                            const std::string& source,
                                                            std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  RawClient client(port, source);
  std::optional<char> grant = client.ReadGrant(limit);
  // Both grant bytes share one limit: with 500 ms and a 'W' after 120 ms, 380 ms remain for the
  // 'G'.
  if (grant == 'W') {
    grant = client.ReadGrant(std::chrono::ceil<std::chrono::milliseconds>(
        start + limit - std::chrono::steady_clock::now()));
  }
  // An empty optional also differs from 'G', so a timeout and a refusal both end here.
  if (grant != 'G') return std::nullopt;
  // The closing NUL is part of the message and is added separately, because a string built from a
  // literal stops at the first NUL.
  client.SendFrame(std::string("StatusEntry\tA") + '\0');
  if (!client.ReadFrame(10s).has_value()) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

}  // namespace quenlow::testing

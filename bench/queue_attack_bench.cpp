// The refilling attack on the grant queue, against the real QuenlowS on loopback (run by hand:
// build-*/bench/queue_attack_bench [--rounds N] [--limit SECONDS]):
//  (a) eight addresses (127.0.0.2 to .9) each keep eight silent places in the queue, taking each
//      place again as soon as the service drops or refuses it; meanwhile a status request from
//      another address (127.0.0.10), N times one after the other. Target: served every time,
//      within 30 s.
//  (b) one address (127.0.0.2) keeps nine silent places the same way; a status request from
//      another address, N times. Target: never delayed by more than 15 s.
// A request not served within the limit (default 90 s) counts as a miss. Exit status 0 when both
// targets are met.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/queue_attack.h"
#include "tests/support/service_process.h"

namespace {

using namespace std::chrono_literals;
using quenlow::testing::RefillingAttack;
using quenlow::testing::ServiceProcess;
using quenlow::testing::TimedStatusRequest;

struct Options {
  int rounds = 5;
  std::chrono::seconds limit{90};
};

struct Scenario {
  const char* name;
  std::vector<std::string> attackers;
  std::size_t places_per_attacker;
  std::chrono::seconds target;
};

// Runs one scenario against a fresh service; true when every request met the target.
bool Run(const Scenario& scenario, const Options& options) {
  ServiceProcess service("[A]\nStepMs=1\n");
  service.Start();
  RefillingAttack attack(service.port(), scenario.attackers, scenario.places_per_attacker);
  // The attack is in place once (nearly) every place has been taken.
  const std::size_t places = scenario.attackers.size() * scenario.places_per_attacker;
  if (!attack.AwaitQueued(places - 1, 30s)) {
    std::printf("  the attackers did not get their places within 30 s\n");
  }
  std::printf("%s\n", scenario.name);
  std::chrono::milliseconds worst{0};
  int served = 0;
  for (int round = 1; round <= options.rounds; ++round) {
    const std::optional<std::chrono::milliseconds> took =
        TimedStatusRequest(service.port(), "127.0.0.10", options.limit);
    if (took) {
      ++served;
      worst = std::max(worst, *took);
      std::printf("  request %d: served after %.1f s\n", round,
                  std::chrono::duration<double>(*took).count());
    } else {
      worst = std::max<std::chrono::milliseconds>(worst, options.limit);
      std::printf("  request %d: not served within %lld s\n", round,
                  static_cast<long long>(options.limit.count()));
    }
    std::fflush(stdout);
  }
  const bool met = served == options.rounds && worst <= scenario.target;
  std::printf("  served %d of %d, longest %.1f s, attackers granted %zu times; target %lld s: %s\n",
              served, options.rounds, std::chrono::duration<double>(worst).count(), attack.grants(),
              static_cast<long long>(scenario.target.count()), met ? "met" : "MISSED");
  attack.Stop();
  service.Stop();
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--rounds") {
      options.rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (name == "--limit") {
      options.limit = std::chrono::seconds(std::max(1, std::atoi(argv[i + 1])));
    } else {
      std::fprintf(stderr, "usage: queue_attack_bench [--rounds N] [--limit SECONDS]\n");
      return 2;
    }
  }
  std::vector<std::string> eight;
  for (int i = 2; i <= 9; ++i) eight.push_back("127.0.0." + std::to_string(i));
  const bool many = Run({.name = "(a) 8 addresses x 8 silent places, refilling",
                         .attackers = eight,
                         .places_per_attacker = 8,
                         .target = 30s},
                        options);
  const bool one = Run({.name = "(b) 1 address x 9 silent places, refilling",
                        .attackers = {"127.0.0.2"},
                        .places_per_attacker = 9,
                        .target = 15s},
                       options);
  return many && one ? 0 : 1;
}

// One soak client that behaves: status, entry-list, abort, the odd hang-up and dial exchanges,
// chosen at random until the deadline, each checked against what the service must answer.
#pragma once

#include <chrono>
#include <string>

#include "bench/soak/soak_phonebook.h"
#include "bench/soak/soak_tally.h"

namespace quenlow::soak {

using Clock = std::chrono::steady_clock;

struct ClientPlan {
  std::string pipe_name;
  const SoakExpectations* expected = nullptr;
  Clock::time_point deadline;
  // An answer later than this counts as a hang: far beyond a dial, a 3 s hang-up pause and a
  // few hostile peers each holding the instance for their 5 s.
  std::chrono::milliseconds exchange_bound{30000};
  unsigned seed = 0;
};

void RunWellFormedClient(const ClientPlan& plan, ProcessTally& tally);

// Seconds on the steady clock, comparable between the soak's processes.
double SteadySeconds();

}  // namespace quenlow::soak

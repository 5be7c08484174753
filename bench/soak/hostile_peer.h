// One soak peer that misbehaves on purpose, over a raw socket: it goes silent, sends half
// frames, claims huge frames, vanishes in the middle of a dial, talks before its grant or floods
// the service after a request. For each act it measures how long the service took to let it go;
// the service must end every such exchange within its own limits, so that the well-formed
// clients keep being served.
#pragma once

#include <chrono>
#include <cstdint>

#include "bench/soak/soak_tally.h"

namespace quenlow::soak {

struct HostilePlan {
  std::uint16_t port = 0;
  std::chrono::steady_clock::time_point deadline;
  unsigned seed = 0;
};

void RunHostilePeer(const HostilePlan& plan, ProcessTally& tally);

}  // namespace quenlow::soak

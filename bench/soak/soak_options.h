// How a soak run is set up: its length, its processes and the memory the service may gain.
#pragma once

namespace quenlow::soak {

struct SoakOptions {
  int seconds = 60;
  int clients = 4;  // well-formed client processes
  int hostile = 2;  // hostile peer processes
  unsigned seed = 0;
  // Room for the allocator's own ups and downs; a leak of a few hundred bytes per exchange
  // exceeds it within a minute.
  long memory_slack_kib = 1024;
};

}  // namespace quenlow::soak

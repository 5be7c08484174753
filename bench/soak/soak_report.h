// The soak's figures summed over its processes, printed, and held against the targets.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "bench/soak/service_readings.h"
#include "bench/soak/soak_options.h"
#include "bench/soak/soak_tally.h"

namespace quenlow::soak {

// How the service fared, as the supervising parent saw it.
struct ServiceFigures {
  ServiceReadings start;               // after the warm-up
  ServiceReadings peak;                // sampled while the run went on
  std::optional<ServiceReadings> end;  // after the run, leftovers hung up and connections closed
  bool died = false;                   // the service went away during the run
  int leftovers_hung_up = 0;
  bool stopped_cleanly = false;  // SIGTERM ended it, with exit status 0, within the limit
};

// Per process: killed by the parent for running past its bound.
using KilledProcesses = std::vector<bool>;

// Prints the report; true when every target is met.
bool ReportSoak(const SoakOptions& run, std::span<const ProcessTally> tallies,
                const KilledProcesses& killed, const ServiceFigures& service);

}  // namespace quenlow::soak

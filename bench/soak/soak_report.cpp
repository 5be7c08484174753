/*
 * Turns the tallies of the soak's processes and the readings of the service into a printed report
 * and one verdict. ReportSoak first folds the tallies into one Totals, which the exchange and
 * hostile tables print; the list of unfinished processes goes back to the single tallies, because
 * it needs what each process was last doing. The targets are then worked out from the same totals,
 * the unfinished count and the service figures, so the verdict rests on the numbers printed above
 * it.
 */
#include "bench/soak/soak_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/soak/well_formed_client.h"

namespace quenlow::soak {
namespace {

using Count = unsigned long long;  // for printf

// Sums over the processes. `failures` repeats the per-exchange failure counts added up by kind, so
// the line of failures and the verdict need no second pass over the exchanges.
struct Totals {
  std::array<ExchangeTally, kExchangeKinds> exchanges{};
  std::array<HostileTally, kHostileKinds> hostile{};
  std::array<std::uint64_t, kFailureKinds> failures{};
  std::uint64_t busy = 0;
  std::uint64_t dials_connected = 0;
  std::uint64_t dials_failed = 0;
  std::uint64_t dials_line_in_use = 0;
  int first_transport_error = 0;
};

// Counts and total times are added, but the max fields take the largest value: processes with
// maxima of 0.2 s and 0.5 s give 0.5 s. The tallies are read without locks or atomics, so their
// processes must have ended by now. An empty span gives all zeros.
Totals Sum(std::span<const ProcessTally> tallies) {
  Totals totals;
  for (const ProcessTally& tally : tallies) {
    for (std::size_t e = 0; e < kExchangeKinds; ++e) {
      const ExchangeTally& one = tally.exchanges[e];
      ExchangeTally& sum = totals.exchanges[e];
      sum.answered += one.answered;
      sum.total_seconds += one.total_seconds;
      sum.max_seconds = std::max(sum.max_seconds, one.max_seconds);
      for (std::size_t f = 0; f < kFailureKinds; ++f) {
        sum.failures[f] += one.failures[f];
        totals.failures[f] += one.failures[f];
      }
    }
    for (std::size_t h = 0; h < kHostileKinds; ++h) {
      HostileTally& sum = totals.hostile[h];
      sum.acts += tally.hostile[h].acts;
      sum.not_ended_in_time += tally.hostile[h].not_ended_in_time;
      sum.max_seconds_to_end =
          std::max(sum.max_seconds_to_end, tally.hostile[h].max_seconds_to_end);
    }
    totals.busy += tally.busy;
    totals.dials_connected += tally.dials_connected;
    totals.dials_failed += tally.dials_failed;
    totals.dials_line_in_use += tally.dials_line_in_use;
    // Zero means no error yet, so the first nonzero errno in span order is kept, which need not be
    // the earliest in time.
    if (totals.first_transport_error == 0) {
      totals.first_transport_error = tally.first_transport_error;
    }
  }
  return totals;
}

void PrintExchanges(const SoakOptions& run, const Totals& totals) {
  std::printf("\n%-12s %10s %9s %10s %9s\n", "exchange", "answered", "failed", "mean ms", "max ms");
  std::uint64_t answered = 0;
  for (std::size_t e = 0; e < kExchangeKinds; ++e) {
    const ExchangeTally& tally = totals.exchanges[e];
    std::uint64_t failed = 0;
    for (const std::uint64_t count : tally.failures) failed += count;
    // Failed exchanges are timed too, so the mean divides by answered plus failed: 3 answered and
    // 1 failed in 0.2 s altogether print as 50.0 ms. With neither, 0.0 is printed instead of
    // dividing by zero.
    const std::uint64_t all = tally.answered + failed;
    answered += tally.answered;
    std::printf("%-12s %10llu %9llu %10.1f %9.0f\n",
                std::string(ExchangeName(static_cast<Exchange>(e))).c_str(),
                static_cast<Count>(tally.answered), static_cast<Count>(failed),
                all == 0 ? 0.0 : 1000.0 * tally.total_seconds / static_cast<double>(all),
                1000.0 * tally.max_seconds);
  }
  // The rate uses the planned length of the run, not a measured one: 6000 answers in a 60 s run
  // print as 100.0 per second.
  std::printf(
      "answered in all: %llu (%.1f per second); dials connected %llu, failed as "
      "scripted %llu, line already in use (602) %llu\n",
      static_cast<Count>(answered), static_cast<double>(answered) / run.seconds,
      static_cast<Count>(totals.dials_connected), static_cast<Count>(totals.dials_failed),
      static_cast<Count>(totals.dials_line_in_use));
  std::printf("busy (EBUSY on a no-wait dial open, expected): %llu\n",
              static_cast<Count>(totals.busy));
  std::printf("failures by kind:");
  bool any = false;
  for (std::size_t f = 0; f < kFailureKinds; ++f) {
    if (totals.failures[f] == 0) continue;
    any = true;
    std::printf(" %s %llu;", std::string(FailureName(static_cast<Failure>(f))).c_str(),
                static_cast<Count>(totals.failures[f]));
  }
  std::printf(any ? "\n" : " none\n");
  if (totals.first_transport_error != 0) {
    std::printf("first transport error: %d (%s)\n", totals.first_transport_error,
                std::strerror(totals.first_transport_error));
  }
}

void PrintHostile(const Totals& totals) {
  std::printf("\n%-26s %7s %14s %12s\n", "hostile peer", "acts", "max s to end", "held longer");
  for (std::size_t h = 0; h < kHostileKinds; ++h) {
    const HostileTally& tally = totals.hostile[h];
    const auto hostile = static_cast<Hostile>(h);
    // The rest of the array is zero, so this is already the string "-" for kinds that are not
    // timed; snprintf overwrites it for the others.
    std::array<char, 32> longest{'-'};
    if (HostileIsTimed(hostile)) {
      std::snprintf(longest.data(), longest.size(), "%.2f", tally.max_seconds_to_end);
    }
    std::printf("%-26s %7llu %14s %12llu\n", std::string(HostileName(hostile)).c_str(),
                static_cast<Count>(tally.acts), longest.data(),
                static_cast<Count>(tally.not_ended_in_time));
  }
  std::printf(
      "(the half-frame peer is timed only when it stays; the others that are not timed "
      "leave at once)\n");
}

// Undoes the numbering of busy_with: negative is idle, 0 to 4 is an Exchange, and from 5 on a
// Hostile offset by kExchangeKinds. So 6 gives 6 - 5 = 1, the half-frame peer.
std::string BusyWith(int doing) {
  if (doing < 0) return "nothing (between exchanges)";
  if (doing < static_cast<int>(kExchangeKinds)) {
    return std::string(ExchangeName(static_cast<Exchange>(doing)));
  }
  return std::string(HostileName(static_cast<Hostile>(doing - static_cast<int>(kExchangeKinds))));
}

// Prints the processes that did not end on their own; returns how many.
int PrintUnfinished(std::span<const ProcessTally> tallies, const KilledProcesses& killed) {
  int unfinished = 0;
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    // A process is skipped only if it set its own finished flag and was not killed. `killed` is
    // indexed like the tallies and must have an entry for each of them.
    if (!killed[i] && tallies[i].finished) continue;
    ++unfinished;
    std::printf("process %zu did not finish: killed while busy with %s for %.1f s\n", i,
                BusyWith(tallies[i].busy_with).c_str(), SteadySeconds() - tallies[i].busy_since);
  }
  return unfinished;
}

void PrintService(const ServiceFigures& service) {
  // The question marks stay when there is no end reading; the same gap makes both the memory and
  // the descriptor target count as missed.
  std::string end_memory = "?";
  std::string end_descriptors = "?";
  if (service.end) {
    end_memory = std::to_string(service.end->resident_kib);
    end_descriptors = std::to_string(service.end->open_descriptors);
  }
  std::printf("\nservice resident memory: start %ld KiB, peak %ld KiB, end %s KiB\n",
              service.start.resident_kib, service.peak.resident_kib, end_memory.c_str());
  std::printf("service open descriptors: start %d, peak %d, end %s\n",
              service.start.open_descriptors, service.peak.open_descriptors,
              end_descriptors.c_str());
  std::printf("connections left up by forgetting dials, hung up at the end: %d\n",
              service.leftovers_hung_up);
  std::printf("service stop on SIGTERM: %s\n",
              service.stopped_cleanly ? "exit 0" : "FAILED (no exit 0 within the limit)");
}

}  // namespace

bool ReportSoak(const SoakOptions& run, std::span<const ProcessTally> tallies,
                const KilledProcesses& killed, const ServiceFigures& service) {
  const Totals totals = Sum(tallies);
  std::printf("\nQuenlowS soak: %d s, %d well-formed clients, %d hostile peers, seed %u\n",
              run.seconds, run.clients, run.hostile, run.seed);
  PrintExchanges(run, totals);
  PrintHostile(totals);
  const int unfinished = PrintUnfinished(tallies, killed);
  PrintService(service);

  // A slow exchange did get its answer, so it is left out here and counts against the no-hang
  // target instead.
  std::uint64_t unanswered = 0;
  for (std::size_t f = 0; f < kFailureKinds; ++f) {
    if (static_cast<Failure>(f) != Failure::kSlow) unanswered += totals.failures[f];
  }
  std::uint64_t held_longer = 0;
  for (const HostileTally& tally : totals.hostile) held_longer += tally.not_ended_in_time;
  // A service that died misses this target even if no exchange recorded a failure.
  const bool all_answered = unanswered == 0 && !service.died;
  const bool no_hang = totals.failures[static_cast<std::size_t>(Failure::kSlow)] == 0 &&
                       unfinished == 0 && held_longer == 0 && service.stopped_cleanly;
  // Growth from start to end is judged; the peak is only printed. With a slack of 1024 KiB, going
  // from 5000 to 6024 is met and to 6025 is missed. The test of service.end must come first, since
  // reading an empty optional is undefined.
  const bool memory_flat =
      service.end && service.end->resident_kib - service.start.resident_kib <= run.memory_slack_kib;
  // There is no slack here: a single descriptor more than at the start misses the target.
  const bool descriptors_flat =
      service.end && service.end->open_descriptors <= service.start.open_descriptors;
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::printf(
      "\ntargets: every well-formed exchange answered: %s; no hang: %s; memory flat "
      "(within %ld KiB): %s; descriptors flat: %s\n",
      verdict(all_answered), verdict(no_hang), run.memory_slack_kib, verdict(memory_flat),
      verdict(descriptors_flat));
  return all_answered && no_hang && memory_flat && descriptors_flat;
}

}  // namespace quenlow::soak

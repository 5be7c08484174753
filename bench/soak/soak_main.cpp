// Soak of QuenlowS: several well-formed client processes and a few hostile peers against one real
// service for a set time, then a report and a verdict.
//
//   service_soak [seconds] [--clients N] [--hostile N] [--seed N] [--memory-slack-kib N]
//
// Targets: every well-formed exchange is answered (a no-wait dial open that finds the instance
// taken is an expected outcome, counted apart); nothing hangs (each exchange is answered within
// its bound, every process ends on its own, the service lets every hostile peer go within its
// limits and stops when asked); the service's resident memory and open descriptors are the same
// at the end as at the start. Exit status 0 when every target is met.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/soak/hostile_peer.h"
#include "bench/soak/service_readings.h"
#include "bench/soak/soak_phonebook.h"
#include "bench/soak/soak_tally.h"
#include "bench/soak/soak_transactions.h"
#include "bench/soak/well_formed_client.h"
#include "common/codepage.h"
#include "common/protocol_texts.h"
#include "tests/support/service_process.h"

namespace quenlow::soak {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Options {
  int seconds = 60;
  int clients = 4;
  int hostile = 2;
  unsigned seed = 0;
  long memory_slack_kib = 1024;
};

// A process still running this long after the end of the run is taken to hang.
constexpr seconds kProcessGrace{45};
// Closed connections may take a moment to leave the service's table (the drain after a reply).
constexpr milliseconds kDescriptorSettle{10000};
constexpr int kWarmUpRounds = 20;

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  options.seed = static_cast<unsigned>(std::time(nullptr));
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto value = [&]() -> std::optional<long> {
      if (i + 1 >= argc) return std::nullopt;
      char* end = nullptr;
      const long number = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || number < 0) return std::nullopt;
      return number;
    };
    std::optional<long> number;
    if (argument == "--clients" && (number = value())) {
      options.clients = static_cast<int>(*number);
    } else if (argument == "--hostile" && (number = value())) {
      options.hostile = static_cast<int>(*number);
    } else if (argument == "--seed" && (number = value())) {
      options.seed = static_cast<unsigned>(*number);
    } else if (argument == "--memory-slack-kib" && (number = value())) {
      options.memory_slack_kib = *number;
    } else if (!argument.starts_with("-") && std::atoi(argument.c_str()) > 0) {
      options.seconds = std::atoi(argument.c_str());
    } else {
      return std::nullopt;
    }
  }
  if (options.clients < 1) return std::nullopt;
  return options;
}

std::string Cp932(std::string_view utf8) { return codepage::Utf8ToCp932(utf8); }

// Connections the service forgot on a new dial stay up in the modem pool, as on a real gateway.
// A status request adopts one by name once nothing is remembered, and an abort hangs it up; this
// repeats until none is left, so that the end readings compare like with like. Returns how many
// were hung up.
int HangUpLeftovers(const std::string& pipe_name) {
  int hung_up = 0;
  std::string reply;
  for (bool adopted = true; adopted;) {
    adopted = false;
    Transact(pipe_name, protocol::kCommandAbortEntry, kStatusReplyBytes, reply);
    for (const SoakEntry& entry : kSoakEntries) {
      Transact(pipe_name, std::string(protocol::kCommandStatusEntry) + '\t' + Cp932(entry.name),
               kStatusReplyBytes, reply);
      if (reply == protocol::kStatusConnected.cp932 ||
          reply == protocol::kStatusConnectedNotShared.cp932) {
        Transact(pipe_name, protocol::kCommandAbortEntry, kStatusReplyBytes, reply);
        adopted = true;
        ++hung_up;
      }
    }
  }
  return hung_up;
}

// Every kind of exchange a few times, so that what the service sets up once (buffers, thread
// arenas, converter modules) is in place before the first reading.
void WarmUp(const std::string& pipe_name) {
  std::string reply;
  for (int round = 0; round < kWarmUpRounds; ++round) {
    Transact(pipe_name, protocol::kCommandQueryEntry, kEntryListReplyBytes, reply);
    for (const SoakEntry& entry : kSoakEntries) {
      Dial(pipe_name, Cp932(entry.name), Cp932(entry.user), Cp932(entry.password));
      Transact(pipe_name, std::string(protocol::kCommandStatusEntry) + '\t' + Cp932(entry.name),
               kStatusReplyBytes, reply);
      Transact(pipe_name, protocol::kCommandAbortEntry, kStatusReplyBytes, reply);
    }
  }
  HangUpLeftovers(pipe_name);
}

// The tallies, in memory the children share with this process.
std::span<ProcessTally> SharedTallies(std::size_t count) {
  void* memory = ::mmap(nullptr, sizeof(ProcessTally) * count, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("service_soak: mmap");
    std::exit(2);
  }
  auto* tallies = static_cast<ProcessTally*>(memory);
  for (std::size_t i = 0; i < count; ++i) new (&tallies[i]) ProcessTally();
  return {tallies, count};
}

struct Supervision {
  std::vector<bool> hung;  // killed for not ending in time
  ServiceReadings peak;
  bool service_died = false;
};

// Waits for every child, sampling the service meanwhile; kills a child that runs past its bound.
Supervision Supervise(const std::vector<pid_t>& children, Clock::time_point bound, pid_t service) {
  Supervision supervision;
  supervision.hung.assign(children.size(), false);
  std::vector<bool> running(children.size(), true);
  while (std::find(running.begin(), running.end(), true) != running.end()) {
    if (const auto now = ReadService(service)) {
      supervision.peak.resident_kib = std::max(supervision.peak.resident_kib, now->resident_kib);
      supervision.peak.open_descriptors =
          std::max(supervision.peak.open_descriptors, now->open_descriptors);
    } else {
      supervision.service_died = true;
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (!running[i]) continue;
      int status = 0;
      if (::waitpid(children[i], &status, WNOHANG) == children[i]) {
        running[i] = false;
      } else if (Clock::now() > bound) {
        ::kill(children[i], SIGKILL);
        ::waitpid(children[i], &status, 0);
        running[i] = false;
        supervision.hung[i] = true;
      }
    }
    std::this_thread::sleep_for(milliseconds(200));
  }
  return supervision;
}

// Waits until the service holds no more descriptors than at the start (connections it has just
// closed may still be draining), then reads it.
std::optional<ServiceReadings> SettledReadings(pid_t service, int baseline_descriptors) {
  const auto deadline = Clock::now() + kDescriptorSettle;
  std::optional<ServiceReadings> readings = ReadService(service);
  while (readings && readings->open_descriptors > baseline_descriptors && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(100));
    readings = ReadService(service);
  }
  return readings;
}

bool Report(const Options& options, std::span<const ProcessTally> tallies,
            const Supervision& supervision, const ServiceReadings& start,
            const std::optional<ServiceReadings>& end, int leftovers, int stop_status) {
  ExchangeTally total[kExchangeKinds]{};
  HostileTally hostile[kHostileKinds]{};
  std::uint64_t busy = 0, connected = 0, failed_as_scripted = 0, failures = 0, slow = 0;
  std::uint64_t failures_by_kind[kFailureKinds]{};
  int first_error = 0;
  for (const ProcessTally& tally : tallies) {
    for (std::size_t e = 0; e < kExchangeKinds; ++e) {
      const ExchangeTally& one = tally.exchanges[e];
      total[e].answered += one.answered;
      total[e].total_seconds += one.total_seconds;
      total[e].max_seconds = std::max(total[e].max_seconds, one.max_seconds);
      for (std::size_t f = 0; f < kFailureKinds; ++f) {
        total[e].failures[f] += one.failures[f];
        failures_by_kind[f] += one.failures[f];
      }
    }
    for (std::size_t h = 0; h < kHostileKinds; ++h) {
      hostile[h].acts += tally.hostile[h].acts;
      hostile[h].not_ended_in_time += tally.hostile[h].not_ended_in_time;
      hostile[h].max_seconds_to_end =
          std::max(hostile[h].max_seconds_to_end, tally.hostile[h].max_seconds_to_end);
    }
    busy += tally.busy;
    connected += tally.dials_connected;
    failed_as_scripted += tally.dials_failed;
    if (first_error == 0) first_error = tally.first_transport_error;
  }
  for (std::size_t f = 0; f < kFailureKinds; ++f) {
    (static_cast<Failure>(f) == Failure::kSlow ? slow : failures) += failures_by_kind[f];
  }

  std::uint64_t answered = 0;
  std::printf("\nQuenlowS soak: %d s, %d well-formed clients, %d hostile peers, seed %u\n",
              options.seconds, options.clients, options.hostile, options.seed);
  std::printf("\n%-12s %10s %9s %10s %9s\n", "exchange", "answered", "failed", "mean ms", "max ms");
  for (std::size_t e = 0; e < kExchangeKinds; ++e) {
    std::uint64_t failed = 0;
    for (const std::uint64_t count : total[e].failures) failed += count;
    const std::uint64_t all = total[e].answered + failed;
    answered += total[e].answered;
    std::printf("%-12s %10llu %9llu %10.1f %9.0f\n",
                std::string(ExchangeName(static_cast<Exchange>(e))).c_str(),
                static_cast<unsigned long long>(total[e].answered),
                static_cast<unsigned long long>(failed),
                all == 0 ? 0.0 : 1000.0 * total[e].total_seconds / static_cast<double>(all),
                1000.0 * total[e].max_seconds);
  }
  std::printf(
      "answered in all: %llu (%.0f per second); dials connected %llu, failed as scripted "
      "%llu\n",
      static_cast<unsigned long long>(answered), static_cast<double>(answered) / options.seconds,
      static_cast<unsigned long long>(connected),
      static_cast<unsigned long long>(failed_as_scripted));
  std::printf("busy (EBUSY on a no-wait dial open, expected): %llu\n",
              static_cast<unsigned long long>(busy));
  std::printf("failures by kind:");
  bool any_failure = false;
  for (std::size_t f = 0; f < kFailureKinds; ++f) {
    if (failures_by_kind[f] == 0) continue;
    any_failure = true;
    std::printf(" %s %llu;", std::string(FailureName(static_cast<Failure>(f))).c_str(),
                static_cast<unsigned long long>(failures_by_kind[f]));
  }
  std::printf(any_failure ? "\n" : " none\n");
  if (first_error != 0) {
    std::printf("first transport error: %d (%s)\n", first_error, std::strerror(first_error));
  }

  std::uint64_t hostile_late = 0;
  std::printf("\n%-26s %7s %14s %12s\n", "hostile peer", "acts", "max s to end", "held longer");
  for (std::size_t h = 0; h < kHostileKinds; ++h) {
    hostile_late += hostile[h].not_ended_in_time;
    std::printf("%-26s %7llu %14.2f %12llu\n",
                std::string(HostileName(static_cast<Hostile>(h))).c_str(),
                static_cast<unsigned long long>(hostile[h].acts), hostile[h].max_seconds_to_end,
                static_cast<unsigned long long>(hostile[h].not_ended_in_time));
  }

  int hung = 0;
  for (std::size_t i = 0; i < tallies.size(); ++i) {
    if (!supervision.hung[i] && tallies[i].finished) continue;
    ++hung;
    const int doing = tallies[i].busy_with;
    const std::string what =
        doing < 0 ? "between exchanges"
        : doing < static_cast<int>(kExchangeKinds)
            ? std::string(ExchangeName(static_cast<Exchange>(doing)))
            : std::string(HostileName(static_cast<Hostile>(doing - kExchangeKinds)));
    std::printf("process %zu did not finish: killed while busy with %s for %.1f s\n", i,
                what.c_str(), SteadySeconds() - tallies[i].busy_since);
  }

  std::printf("\nservice resident memory: start %ld KiB, peak %ld KiB, end %s KiB\n",
              start.resident_kib, supervision.peak.resident_kib,
              end ? std::to_string(end->resident_kib).c_str() : "?");
  std::printf("service open descriptors: start %d, peak %d, end %s\n", start.open_descriptors,
              supervision.peak.open_descriptors,
              end ? std::to_string(end->open_descriptors).c_str() : "?");
  std::printf("connections left up by forgetting dials, hung up at the end: %d\n", leftovers);
  std::printf("service stop on SIGTERM: %s\n",
              stop_status == 0 ? "exit 0" : "FAILED (did not exit 0 in time)");

  const bool all_answered = failures == 0 && !supervision.service_died;
  const bool no_hang = slow == 0 && hung == 0 && hostile_late == 0 && stop_status == 0;
  const bool memory_flat =
      end && end->resident_kib - start.resident_kib <= options.memory_slack_kib;
  const bool descriptors_flat = end && end->open_descriptors <= start.open_descriptors;
  const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::printf(
      "\ntargets: every well-formed exchange answered: %s; no hang: %s; memory flat "
      "(within %ld KiB): %s; descriptors flat: %s\n",
      verdict(all_answered), verdict(no_hang), options.memory_slack_kib, verdict(memory_flat),
      verdict(descriptors_flat));
  return all_answered && no_hang && memory_flat && descriptors_flat;
}

int Run(const Options& options) {
  testing::ServiceProcess service(SoakPhonebookText());
  std::u16string shared_name = codepage::Utf8ToUtf16(kSharedEntry);
  service.SetMachineHive(testing::MachineHiveSharing(shared_name));
  service.Start();
  // The pipe name says which host; the port comes from the environment, as for the real client.
  ::setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
  const std::string pipe_name = service.PipeName();
  const SoakExpectations expected = BuildExpectations();

  WarmUp(pipe_name);
  const std::optional<ServiceReadings> start = ReadService(service.pid());
  if (!start) {
    std::fprintf(stderr, "service_soak: cannot read /proc of the service\n");
    return 2;
  }
  std::printf("warmed up; service at %ld KiB resident, %d descriptors; running %d s\n",
              start->resident_kib, start->open_descriptors, options.seconds);
  std::fflush(stdout);

  const std::size_t processes = static_cast<std::size_t>(options.clients + options.hostile);
  const std::span<ProcessTally> tallies = SharedTallies(processes);
  const auto deadline = Clock::now() + seconds(options.seconds);
  std::vector<pid_t> children;
  for (std::size_t i = 0; i < processes; ++i) {
    const pid_t child = ::fork();
    if (child < 0) {
      std::perror("service_soak: fork");
      return 2;
    }
    if (child == 0) {
      const unsigned seed = options.seed * 7919u + static_cast<unsigned>(i);
      if (i < static_cast<std::size_t>(options.clients)) {
        RunWellFormedClient({.pipe_name = pipe_name,
                             .expected = &expected,
                             .deadline = deadline,
                             .exchange_bound = milliseconds(30000),
                             .seed = seed},
                            tallies[i]);
      } else {
        RunHostilePeer({.port = service.port(), .deadline = deadline, .seed = seed}, tallies[i]);
      }
      std::_Exit(0);  // nothing of the parent's (the service object above) is torn down here
    }
    children.push_back(child);
  }

  const Supervision supervision = Supervise(children, deadline + kProcessGrace, service.pid());
  const int leftovers = supervision.service_died ? 0 : HangUpLeftovers(pipe_name);
  const std::optional<ServiceReadings> end =
      SettledReadings(service.pid(), start->open_descriptors);
  const int stop_status = service.Stop();
  return Report(options, tallies, supervision, *start, end, leftovers, stop_status) ? 0 : 1;
}

}  // namespace
}  // namespace quenlow::soak

int main(int argc, char** argv) {
  const std::optional<quenlow::soak::Options> options = quenlow::soak::ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: service_soak [seconds] [--clients N] [--hostile N] [--seed N] "
                 "[--memory-slack-kib N]\n");
    return 2;
  }
  return quenlow::soak::Run(*options);
}

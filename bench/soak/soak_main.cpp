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
#include "bench/soak/soak_options.h"
#include "bench/soak/soak_phonebook.h"
#include "bench/soak/soak_report.h"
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

// A process still running this long after the end of the run is taken to hang.
constexpr seconds kProcessGrace{45};
// Closed connections may take a moment to leave the service's table (the drain after a reply).
constexpr milliseconds kDescriptorSettle{10000};
constexpr int kWarmUpRounds = 20;

std::optional<SoakOptions> ParseOptions(int argc, char** argv) {
  SoakOptions options;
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
  KilledProcesses killed;
  ServiceReadings peak;
  bool service_died = false;
};

// Waits for every child, sampling the service meanwhile; kills a child that runs past its bound.
Supervision Supervise(const std::vector<pid_t>& children, Clock::time_point bound, pid_t service) {
  Supervision supervision;
  supervision.killed.assign(children.size(), false);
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
        supervision.killed[i] = true;
      }
    }
    std::this_thread::sleep_for(milliseconds(200));
  }
  return supervision;
}

// Reads the service once its descriptor count has stayed the same for a while: connections it
// has just served may still be closing (the drain after a reply). With a baseline, waits for
// the count to come down to it first. Gives up waiting after kDescriptorSettle.
std::optional<ServiceReadings> QuietReadings(pid_t service, std::optional<int> baseline = {}) {
  constexpr int kSteadySamples = 10;
  const auto give_up = Clock::now() + kDescriptorSettle;
  std::optional<ServiceReadings> readings = ReadService(service);
  int steady = 0;
  while (readings && Clock::now() < give_up) {
    std::this_thread::sleep_for(milliseconds(100));
    const std::optional<ServiceReadings> next = ReadService(service);
    if (!next) return next;
    steady = next->open_descriptors == readings->open_descriptors ? steady + 1 : 0;
    readings = next;
    const bool down = !baseline || readings->open_descriptors <= *baseline;
    if (down && steady >= kSteadySamples) break;
  }
  return readings;
}

int Run(const SoakOptions& options) {
  testing::ServiceProcess service(SoakPhonebookText());
  std::u16string shared_name = codepage::Utf8ToUtf16(kSharedEntry);
  service.SetMachineHive(testing::MachineHiveSharing(shared_name));
  service.Start();
  // The pipe name says which host; the port comes from the environment, as for the real client.
  ::setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
  const std::string pipe_name = service.PipeName();
  const SoakExpectations expected = BuildExpectations();

  WarmUp(pipe_name);
  const std::optional<ServiceReadings> start = QuietReadings(service.pid());
  if (!start) {
    std::fprintf(stderr, "service_soak: cannot read /proc of the service\n");
    return 2;
  }
  std::printf("warmed up; service at %ld KiB resident, %d descriptors; running %d s\n",
              start->resident_kib, start->open_descriptors, options.seconds);
  std::fflush(stdout);

  const std::size_t processes =
      static_cast<std::size_t>(options.clients) + static_cast<std::size_t>(options.hostile);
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
  ServiceFigures figures;
  figures.start = *start;
  figures.peak = supervision.peak;
  figures.died = supervision.service_died;
  if (!figures.died) {
    figures.leftovers_hung_up = HangUpLeftovers(pipe_name);
    figures.end = QuietReadings(service.pid(), start->open_descriptors);
  }
  figures.stopped_cleanly = service.Stop() == 0;
  return ReportSoak(options, tallies, supervision.killed, figures) ? 0 : 1;
}

}  // namespace
}  // namespace quenlow::soak

int main(int argc, char** argv) {
  const std::optional<quenlow::soak::SoakOptions> options = quenlow::soak::ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: service_soak [seconds] [--clients N] [--hostile N] [--seed N] "
                 "[--memory-slack-kib N]\n");
    return 2;
  }
  return quenlow::soak::Run(*options);
}

// Measures QuenlowS on loopback:
//  (a) median round trip of a status transaction through QuenlowS,
//  (b) the same connect-grant-request-reply-close through a minimal server of the same wire
//      format, and the ratio a/b (target <= 1.5),
//  (c) QuenlowS's CPU seconds during a 6-second simulated dial (target <= 0.05 s),
//  (d) QuenlowS's resident memory after 100 and after 10 000 transactions (target <= 8 MiB,
//      not growing).
//
// The client, the minimal server (a thread of this program) and QuenlowS all run on the CPU the
// bench starts on. Left free, the scheduler of a small VM may keep the service process on the
// other virtual CPU for a whole run; every wake-up then crosses CPUs, which roughly doubles the
// round trip of any server in a process of its own (a copy of the minimal server run that way
// pays the same), while the minimal thread stays with the client. "--free-cpus" measures
// without the pinning.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe/message_pipe.h"
#include "tests/support/service_process.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kStatusRequest = std::string("StatusEntry\tOffice") + '\0';

double MedianMicros(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double TimeOneTransaction(const std::string& pipe_name) {
  std::string reply;
  const auto start = Clock::now();
  const int rc = quenlow::pipe::CallNamedPipe(pipe_name, kStatusRequest, 256,
                                              quenlow::pipe::WaitRule::Forever(), reply);
  const auto end = Clock::now();
  if (rc != 0) {
    std::fprintf(stderr, "transaction failed: errno %d\n", rc);
    std::exit(1);
  }
  return std::chrono::duration<double, std::micro>(end - start).count();
}

std::vector<double> TimeTransactions(const std::string& pipe_name, int count) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) samples.push_back(TimeOneTransaction(pipe_name));
  return samples;
}

// Points the client functions at one of two ports; the texts live as long as the program, as
// putenv requires, so that switching many times neither allocates nor leaks.
class PortSwitch {
 public:
  PortSwitch(std::uint16_t first, std::uint16_t second)
      : settings_{"QUENLOW_PORT=" + std::to_string(first),
                  "QUENLOW_PORT=" + std::to_string(second)} {}
  void Use(int which) { putenv(settings_[which].data()); }

 private:
  std::string settings_[2];
};

struct PairedSamples {
  std::vector<double> first;
  std::vector<double> second;
};

// Alternates transactions between the two servers, swapping which goes first in every round, so
// that the load of a shared machine falls on both alike.
PairedSamples TimeInterleaved(const std::string& pipe_name, PortSwitch& ports, int count) {
  PairedSamples samples;
  samples.first.reserve(static_cast<std::size_t>(count));
  samples.second.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (i + turn) % 2;
      ports.Use(which);
      (which == 0 ? samples.first : samples.second).push_back(TimeOneTransaction(pipe_name));
    }
  }
  return samples;
}

// The least a server of this wire format must do: grant, read one frame, reply, close.
class MinimalServer {
 public:
  explicit MinimalServer(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0) {
      std::perror("minimal server");
      std::exit(1);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~MinimalServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }

 private:
  void Serve() {
    const std::string reply =
        std::string("\x90\xd8\x92\x66\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7") + '\0';
    while (!stop_) {
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      send(client, "G", 1, MSG_NOSIGNAL);
      std::uint32_t length = 0;
      if (recv(client, &length, 4, MSG_WAITALL) == 4) {
        std::string request(ntohl(length), '\0');
        recv(client, request.data(), request.size(), MSG_WAITALL);
        const std::uint32_t out_length = htonl(static_cast<std::uint32_t>(reply.size()));
        std::string frame(reinterpret_cast<const char*>(&out_length), 4);
        frame += reply;
        send(client, frame.data(), frame.size(), MSG_NOSIGNAL);
      }
      shutdown(client, SHUT_WR);
      char drain[64];
      while (recv(client, drain, sizeof drain, 0) > 0) {
      }
      close(client);
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct ProcessFigures {
  double cpu_seconds = 0;
  double rss_mib = 0;
};

ProcessFigures ReadProcess(pid_t pid) {
  ProcessFigures figures;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  figures.cpu_seconds = (std::stod(values[11]) + std::stod(values[12])) / ticks;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) figures.rss_mib = std::stod(line.substr(6)) / 1024.0;
  }
  return figures;
}

// Keeps this thread, the threads it starts and the processes it forks on the current CPU.
void PinToCurrentCpu() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t one{};
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity");
}

// The dial must be granted at once, but the instance may still be closing the last exchange
// (its client has only just closed); try again for a moment.
int OpenDial(const std::string& pipe_name, std::unique_ptr<quenlow::pipe::ClientPipe>& dial) {
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  for (;;) {
    const int rc = quenlow::pipe::OpenPipeNoWait(pipe_name, dial);
    if (rc != EBUSY || Clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool free_cpus = argc > 1 && std::string(argv[1]) == "--free-cpus";
  if (!free_cpus) PinToCurrentCpu();
  quenlow::testing::ServiceProcess service("[Office]\nStepMs=0\n[SixSeconds]\nStepMs=500\n");
  service.Start();
  const std::string pipe_name = service.PipeName();
  setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);

  // (d) first 100 transactions, then the memory.
  const auto first = TimeTransactions(pipe_name, 100);
  const double rss_100 = ReadProcess(service.pid()).rss_mib;

  // (a) status round trips through QuenlowS and (b) the same through the minimal server, taken
  // in turns after a warm-up of both.
  const std::uint16_t minimal_port = quenlow::testing::FreeLoopbackPort();
  constexpr int kWarmUp = 200;
  constexpr int kSamples = 2000;
  double median_service = 0;
  double median_minimal = 0;
  {
    MinimalServer minimal(minimal_port);
    PortSwitch ports(service.port(), minimal_port);
    TimeInterleaved(pipe_name, ports, kWarmUp);
    const PairedSamples samples = TimeInterleaved(pipe_name, ports, kSamples);
    median_service = MedianMicros(samples.first);
    median_minimal = MedianMicros(samples.second);
    setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
  }

  // (d) continued: 10 000 transactions in all.
  TimeTransactions(pipe_name, 10000 - 100 - kWarmUp - kSamples);
  const double rss_10000 = ReadProcess(service.pid()).rss_mib;

  // (c) CPU during a 6-second dial (12 states, 500 ms apart).
  const double cpu_before = ReadProcess(service.pid()).cpu_seconds;
  std::unique_ptr<quenlow::pipe::ClientPipe> dial;
  if (const int rc = OpenDial(pipe_name, dial); rc != 0) {
    std::fprintf(stderr, "dial open failed: errno %d\n", rc);
    return 1;
  }
  dial->WriteMessage(std::string("DialEntry\tSixSeconds\tu\tp") + '\0');
  const auto dial_start = Clock::now();
  for (std::string message; dial->ReadMessage(256, message) == 0;) {
    if (message == std::string("\x90\xda\x91\xb1\x8a\xae\x97\xb9") + '\0') break;
  }
  const double dial_seconds = std::chrono::duration<double>(Clock::now() - dial_start).count();
  const double cpu_dial = ReadProcess(service.pid()).cpu_seconds - cpu_before;

  const double ratio = median_service / median_minimal;
  std::printf("(a) status round trip through QuenlowS, median: %.1f us\n", median_service);
  std::printf("(b) same through a minimal server, median:      %.1f us\n", median_minimal);
  std::printf("    ratio a/b: %.2f (target <= 1.5) %s%s\n", ratio, ratio <= 1.5 ? "ok" : "MISSED",
              free_cpus ? " [free CPUs]" : "");
  std::printf("(c) QuenlowS CPU during a %.1f s dial: %.3f s (target <= 0.05) %s\n", dial_seconds,
              cpu_dial, cpu_dial <= 0.05 ? "ok" : "MISSED");
  std::printf(
      "(d) resident memory after 100: %.2f MiB, after 10000: %.2f MiB (target <= 8, flat) %s\n",
      rss_100, rss_10000, rss_10000 <= 8.0 && rss_10000 <= rss_100 * 1.10 + 0.25 ? "ok" : "MISSED");
  (void)first;
  return 0;
}

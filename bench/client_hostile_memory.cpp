// Measures quenlowctl's memory against a hostile server: the server grants the dial exchange,
// reads the request and then streams progress messages (255 bytes of text each) as fast as the
// client takes them, without end. quenlowctl's resident memory is read from /proc/PID/status
// (VmRSS, and VmHWM, the peak) every 100 ms until it ends or the time is up.
//
//   client_hostile_memory [--quenlowctl PATH] [--seconds N] [--stalled-output]
//
// Targets: quenlowctl's peak stays a few MiB (below 16 MiB), whatever the server sends; with its
// output taken (by default it goes to /dev/null) it also ends the dial by itself (exit status 1:
// the server streamed more messages than any dial has) well within the time. --stalled-output
// gives it a standard output that nobody reads (a terminal that scrolls no further), the case
// where an unbounded hand-over between its threads would grow without end: it then waits for its
// output with the server held back, as any program waits for a reader.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temporary_home.h"

#ifndef QUENLOWCTL_PATH
#error "QUENLOWCTL_PATH must name the quenlowctl binary"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string quenlowctl = QUENLOWCTL_PATH;
  int seconds = 10;
  bool stalled_output = false;
};

// The hostile server: one connection at a time, granted at once, its request read, then a
// stream of progress frames until the client goes.
class FloodingServer {
 public:
  FloodingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("listen");
      std::exit(2);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FloodingServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  long long sent() const { return sent_.load(); }

 private:
  void Serve() {
    while (!stop_) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      Flood(fd);
      ::close(fd);
    }
  }
  void Flood(int fd) {
    if (::send(fd, "G", 1, MSG_NOSIGNAL) != 1) return;
    char header[4];
    if (::recv(fd, header, 4, MSG_WAITALL) != 4) return;
    const std::uint32_t length =
        (static_cast<std::uint32_t>(static_cast<unsigned char>(header[0])) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(header[1])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(header[2])) << 8) |
        static_cast<unsigned char>(header[3]);
    std::string request(length, '\0');
    if (::recv(fd, request.data(), length, MSG_WAITALL) != static_cast<ssize_t>(length)) return;
    // 255 bytes of text and the NUL: the longest message a dial stream may carry.
    std::string frame = {0, 0, 1, 0};
    frame.append(255, 'x');
    frame.push_back('\0');
    std::string burst;
    for (int i = 0; i < 64; ++i) burst += frame;
    while (!stop_) {
      pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
      if (::poll(&entry, 1, 200) <= 0) continue;
      const ssize_t written = ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (written < 0 && errno == EAGAIN) continue;
      if (written <= 0) return;
      sent_ += written / static_cast<ssize_t>(frame.size());
      if (static_cast<std::size_t>(written) < burst.size()) {
        // Finish the burst so that frames stay whole.
        std::size_t done = static_cast<std::size_t>(written);
        while (done < burst.size() && !stop_) {
          const ssize_t more = ::send(fd, burst.data() + done, burst.size() - done, MSG_NOSIGNAL);
          if (more <= 0) return;
          done += static_cast<std::size_t>(more);
        }
      }
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long long> sent_{0};
  std::thread thread_;
};

struct Memory {
  long rss_kib = 0;
  long hwm_kib = 0;
};

Memory ReadMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Memory memory;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) memory.rss_kib = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.starts_with("VmHWM:")) memory.hwm_kib = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return memory;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--quenlowctl" && i + 1 < argc) {
      options.quenlowctl = argv[++i];
    } else if (argument == "--seconds" && i + 1 < argc) {
      options.seconds = std::atoi(argv[++i]);
    } else if (argument == "--stalled-output") {
      options.stalled_output = true;
    } else {
      std::fprintf(stderr,
                   "usage: client_hostile_memory [--quenlowctl PATH] [--seconds N] "
                   "[--stalled-output]\n");
      std::exit(2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const quenlow::testing::TempDir home;
  FloodingServer server;

  quenlow::testing::EnvironmentChanges environment =
      quenlow::testing::TemporaryHome::VariablesFor(home.path());
  environment["QUENLOW_PORT"] = std::to_string(server.port());

  // Standard output: /dev/null, or a pipe nobody reads. The pipe is a named one held open here
  // for reading and writing, so that the child's open never waits for a reader and its writes
  // stop once the pipe is full.
  std::filesystem::path output = "/dev/null";
  int stalled = -1;
  if (options.stalled_output) {
    output = home.path() / "stalled-output";
    if (::mkfifo(output.c_str(), 0600) != 0) return 2;
    stalled = ::open(output.c_str(), O_RDWR | O_CLOEXEC);
    if (stalled < 0) return 2;
  }
  const auto started = Clock::now();
  std::optional<quenlow::testing::ChildProcess> child;
  try {
    child.emplace(std::vector<std::string>{options.quenlowctl, "-s", "127.0.0.1", "dial", "Flood"},
                  environment,
                  quenlow::testing::ChildStreams{.output = output, .error = "/dev/null"});
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 2;
  }

  Memory peak;
  Memory last;
  std::optional<int> status;
  const auto deadline = started + std::chrono::seconds(options.seconds);
  while (Clock::now() < deadline) {
    const Memory now = ReadMemory(child->pid());
    if (now.rss_kib > 0) last = now;
    if (now.hwm_kib > peak.hwm_kib) peak = now;
    status = child->Wait(std::chrono::milliseconds(100));
    if (status) break;
  }
  const bool ended = status.has_value();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!ended) child->Stop(SIGKILL, std::chrono::seconds(10));
  if (stalled >= 0) ::close(stalled);

  std::printf("quenlowctl: %s\n", options.quenlowctl.c_str());
  std::printf("output: %s\n", options.stalled_output ? "a pipe nobody reads" : "/dev/null");
  std::printf("messages sent by the server: %lld (255-byte texts)\n", server.sent());
  if (ended) {
    std::printf("ended by itself after %.2f s, exit status %d\n", seconds,
                *status >= 0 ? *status : -1);
  } else {
    std::printf("still running after %.2f s: killed\n", seconds);
  }
  std::printf("VmHWM (peak resident): %ld KiB\n", peak.hwm_kib);
  std::printf("VmRSS at the last reading: %ld KiB\n", last.rss_kib);
  constexpr long kPeakTargetKib = 16L * 1024;
  const bool small = peak.hwm_kib < kPeakTargetKib;
  const bool met = small && (ended || options.stalled_output);
  std::printf("targets (%speak below 16 MiB): %s\n",
              options.stalled_output ? "" : "ends by itself, ", met ? "met" : "NOT met");
  return met ? 0 : 1;
}

// Measures QuenlowS on loopback:
//  (a) median round trip of a status transaction through QuenlowS,
//  (b) the same connect-grant-request-reply-close through a minimal server of the same wire
//      format, and the ratio a/b (target <= 1.5),
//  (c) QuenlowS's CPU seconds during a 6-second simulated dial (target <= 0.05 s),
//  (d) QuenlowS's private resident memory (RssAnon) after 100 and after 10 000 transactions
//      (target <= 8 MiB, not growing); the whole resident set is shown beside it, most of which
//      is the shared libraries' file pages (libcrypto alone about 4 MiB), shared with every
//      other process that maps them,
//  (e) the secure channel: the status round trip through QuenlowS inside TLS, resumed from a
//      ticket as a client polling every few seconds does, against a minimal server of the same
//      wire format with the same TLS settings (target ratio <= 1.5); the same with a full
//      handshake every time; and QuenlowS's CPU per full handshake.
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

#include "platform/pipe/framed_connection.h"
#include "platform/pipe/message_pipe.h"
#include "platform/tls/identity.h"
#include "platform/tls/tls_context.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kStatusRequest = std::string("StatusEntry\tOffice") + '\0';

double MedianMicros(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The secure channel of the TLS rounds; null: plain frames.
const quenlow::pipe::ClientSecurity* g_security = nullptr;

double TimeOneTransaction(const std::string& pipe_name) {
  std::string reply;
  quenlow::pipe::ClientCallContext context;
  context.security = g_security;
  const auto start = Clock::now();
  const int rc = quenlow::pipe::CallNamedPipe(pipe_name, kStatusRequest, 256,
                                              quenlow::pipe::WaitRule::Forever(), reply, context);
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

// The minimal server inside TLS: the same grant, frame and reply, with a TLS handshake after the
// grant through the same server context QuenlowS builds (TLS 1.3, Ed25519, one ticket).
class MinimalTlsServer {
 public:
  MinimalTlsServer(std::uint16_t port, std::shared_ptr<const quenlow::tls::ServerContext> context)
      : context_(std::move(context)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 16) != 0) {
      std::perror("minimal TLS server");
      std::exit(1);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~MinimalTlsServer() {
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
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) continue;
      send(client, "G", 1, MSG_NOSIGNAL);
      quenlow::pipe::FramedConnection connection(quenlow::UniqueFd(client),
                                                 std::chrono::milliseconds(5000));
      const quenlow::Deadline deadline = quenlow::Deadline::After(std::chrono::seconds(5));
      std::string request;
      if (connection.Secure(context_->NewConnection(), deadline) == 0 &&
          connection.Read(256, deadline, request) == 0) {
        connection.Write(reply);
      }
      connection.CloseGracefully(std::chrono::milliseconds(1000));
    }
  }

  std::shared_ptr<const quenlow::tls::ServerContext> context_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct ProcessFigures {
  double cpu_seconds = 0;
  double rss_mib = 0;          // the whole resident set
  double private_rss_mib = 0;  // anonymous pages: the process's own memory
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
    if (line.rfind("RssAnon:", 0) == 0) {
      figures.private_rss_mib = std::stod(line.substr(8)) / 1024.0;
    }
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
  const ProcessFigures memory_100 = ReadProcess(service.pid());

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
  const ProcessFigures memory_10000 = ReadProcess(service.pid());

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
  const double private_100 = memory_100.private_rss_mib;
  const double private_10000 = memory_10000.private_rss_mib;
  std::printf(
      "(d) private resident memory after 100: %.2f MiB, after 10000: %.2f MiB (target <= 8, "
      "flat) %s\n    whole resident set (with shared library pages): %.2f MiB, %.2f MiB\n",
      private_100, private_10000,
      private_10000 <= 8.0 && private_10000 <= private_100 * 1.10 + 0.25 ? "ok" : "MISSED",
      memory_100.rss_mib, memory_10000.rss_mib);
  (void)first;

  // (e) The secure channel. The client presents a certificate of its own, as the real ones do.
  quenlow::testing::TempDir keys;
  auto client_identity = quenlow::tls::Identity::LoadOrCreate(
      keys.path() / "client-key.pem", keys.path() / "client-cert.pem", "bench client");
  auto server_identity = quenlow::tls::Identity::LoadOrCreate(
      keys.path() / "server-key.pem", keys.path() / "server-cert.pem", "bench server");
  if (!client_identity.ok() || !server_identity.ok()) {
    std::fprintf(stderr, "no key pairs for the TLS rounds\n");
    return 1;
  }
  auto resuming = quenlow::tls::ClientContext::Create(&*client_identity);
  auto minimal_context = quenlow::tls::ServerContext::Create(*server_identity);
  if (!resuming.ok() || !minimal_context.ok()) return 1;
  quenlow::pipe::ClientSecurity security;
  security.tls_on_loopback = true;
  quenlow::tls::ClientContext* resuming_context = resuming->get();
  security.context = [resuming_context] { return resuming_context; };
  g_security = &security;
  double median_tls_service = 0;
  double median_tls_minimal = 0;
  {
    MinimalTlsServer minimal(minimal_port, std::shared_ptr<const quenlow::tls::ServerContext>(
                                               std::move(*minimal_context)));
    PortSwitch ports(service.port(), minimal_port);
    TimeInterleaved(pipe_name, ports, kWarmUp);
    const PairedSamples samples = TimeInterleaved(pipe_name, ports, kSamples);
    median_tls_service = MedianMicros(samples.first);
    median_tls_minimal = MedianMicros(samples.second);
    setenv("QUENLOW_PORT", std::to_string(service.port()).c_str(), 1);
  }

  // Full handshakes: a client context without sessions for every transaction. The service's
  // CPU for them, less what the same number of resumed transactions costs it, is the
  // handshake's own.
  constexpr int kFull = 500;
  const double cpu_resumed_before = ReadProcess(service.pid()).cpu_seconds;
  TimeTransactions(pipe_name, kFull);
  const double cpu_resumed = ReadProcess(service.pid()).cpu_seconds - cpu_resumed_before;
  std::vector<double> full_samples;
  const double cpu_full_before = ReadProcess(service.pid()).cpu_seconds;
  for (int i = 0; i < kFull; ++i) {
    auto fresh = quenlow::tls::ClientContext::Create(&*client_identity);
    if (!fresh.ok()) return 1;
    quenlow::tls::ClientContext* fresh_context = fresh->get();
    security.context = [fresh_context] { return fresh_context; };
    full_samples.push_back(TimeOneTransaction(pipe_name));
  }
  const double cpu_full = ReadProcess(service.pid()).cpu_seconds - cpu_full_before;
  g_security = nullptr;

  const double tls_ratio = median_tls_service / median_tls_minimal;
  std::printf("(e) status round trip inside TLS, resumed, through QuenlowS, median: %.1f us\n",
              median_tls_service);
  std::printf("    same through a minimal TLS server, median:                     %.1f us\n",
              median_tls_minimal);
  std::printf("    ratio: %.2f (target <= 1.5) %s\n", tls_ratio,
              tls_ratio <= 1.5 ? "ok" : "MISSED");
  std::printf("    with a full handshake every time, through QuenlowS, median:   %.1f us\n",
              MedianMicros(full_samples));
  std::printf(
      "    QuenlowS CPU per transaction: %.0f us resumed, %.0f us full; per full "
      "handshake %.0f us\n",
      cpu_resumed / kFull * 1e6, cpu_full / kFull * 1e6, (cpu_full - cpu_resumed) / kFull * 1e6);
  return 0;
}

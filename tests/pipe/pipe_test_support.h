// Shared pieces of the pipe tests: a server on a free loopback port, the raw client of the wire
// format (tests/support), and waits with a deadline so that a fault fails a test instead of
// hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/pipe/message_pipe.h"
#include "tests/support/raw_client.h"
#include "tests/support/scoped_environment.h"

namespace quenlow::pipe::testing {

// Long enough never to expire on a working system; only a broken one reaches it.
inline constexpr std::chrono::seconds kSafetyLimit{20};

using quenlow::testing::RawClient;
using quenlow::testing::RawFrame;
using quenlow::testing::ScopedEnvironment;

// True when ::1 can be bound here (IPv6 may be switched off on a test machine).
bool Ipv6LoopbackAvailable();

// Counts the answers the server gave to new connections, and the times the listener began to
// wait for a connection itself, so a test can wait until a client is queued, or until the next
// one will be taken by the listener directly, before it goes on.
class AdmissionLog {
 public:
  std::function<void(char)> Observer();
  std::function<void()> ListenerWaitingObserver();
  // Waits until `count` connections have been answered with `answer` in total.
  bool WaitFor(char answer, int count);
  // Waits until the listener has begun to wait on the listening socket `count` times in total.
  bool WaitForListenerWaiting(int count);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int queued_ = 0;
  int refused_ = 0;
  int granted_ = 0;  // taken at once by a listener already waiting
  int silent_ = 0;
  int listener_waits_ = 0;
};

// A running server on a free port, with QUENLOW_PORT pointing at it for the client functions.
class TestServer {
 public:
  explicit TestServer(ListenOptions options = {});
  PipeServer& server() { return *server_; }
  std::uint16_t port() const { return port_; }
  AdmissionLog& admissions() { return *admissions_; }
  // "\\HOST\pipe\Quenlow" for this server.
  static std::string PipeName(std::string_view host = "127.0.0.1");
  void Stop() { server_->Stop(); }

 private:
  std::shared_ptr<AdmissionLog> admissions_;
  std::unique_ptr<PipeServer> server_;
  std::uint16_t port_ = 0;
  std::optional<ScopedEnvironment> port_variable_;
};

// Serves `count` exchanges on its own thread the way the service does: wait, read one request,
// answer with `reply(request)`, disconnect. A failed read ends that exchange without a reply.
class EchoListener {
 public:
  EchoListener(PipeServer& server, int count,
               std::function<std::string(const std::string&)> reply = DefaultReply);
  ~EchoListener();
  static std::string DefaultReply(const std::string& request) { return "reply:" + request; }
  // The read results of the exchanges served so far, one per exchange.
  std::vector<int> ReadResults();
  void Join();

 private:
  std::mutex mutex_;
  std::vector<int> read_results_;
  std::thread thread_;
};

}  // namespace quenlow::pipe::testing

// A small stand-in for the service on loopback: it speaks the pipe's wire format through the
// transport's own server side and answers each request as the test scripts it, including replies
// the real service never sends (oversized, cut off, held back).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/pipe/message_pipe.h"
#include "tests/support/scoped_environment.h"

namespace quenlow::client::testing {

// A message as the protocol sends it: the text and its NUL.
std::string WireMessage(std::string_view text);

// What the fake does with one request.
struct FakeExchange {
  std::vector<std::string> messages;   // written in order, one frame each, bytes as given
  bool hold = false;                   // wait for Release() before writing anything
  bool graceful_end = true;            // false: drop the connection without Disconnect
  std::chrono::milliseconds pause{0};  // before each message, a server that takes its time
};

struct ReceivedRequest {
  int read_error = 0;  // the fake's read of the request (EMSGSIZE for an oversized one)
  std::string bytes;
};

class FakePipeServer {
 public:
  using Script = std::function<FakeExchange(const std::string& request)>;

  // Listens on a free port and points QUENLOW_PORT at it for the rest of the test.
  explicit FakePipeServer(Script script);
  ~FakePipeServer();
  FakePipeServer(const FakePipeServer&) = delete;
  FakePipeServer& operator=(const FakePipeServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<ReceivedRequest> received() const;
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
  // True once an exchange with `hold` has read its request and is waiting for Release().
  bool WaitUntilHolding(std::chrono::milliseconds limit) const;
  void Release();

 private:
  void Serve();

  Script script_;
  ::quenlow::testing::ScopedEnvironment environment_;
  std::unique_ptr<pipe::PipeServer> server_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ReceivedRequest> received_;
  bool holding_ = false;
  bool released_ = false;
  std::thread thread_;
};

}  // namespace quenlow::client::testing

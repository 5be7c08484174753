/*
 * Plays the service's side of the pipe on a thread of its own, serving one client at a time. For
 * each connection it records the request, asks the script for an exchange, holds if told to, and
 * writes the messages. One mutex guards the record and the hold flags, and one condition variable
 * reports changes to them.
 */
#include "tests/client_core/fake_pipe_server.h"

#include <stdexcept>
#include <string>

namespace quenlow::client::testing {

std::string WireMessage(std::string_view text) {
  std::string message(text);
  message.push_back('\0');
  return message;
}

FakePipeServer::FakePipeServer(Script script) : script_(std::move(script)) {
  pipe::ListenOptions options;
  // Port 0 lets the system pick a free port; the number comes back in `port_` and is published
  // through the environment before the thread starts.
  options.port = 0;
  if (const int error = pipe::ListenPipe(options, server_, &port_); error != 0) {
    throw std::runtime_error("fake server cannot listen: errno " + std::to_string(error));
  }
  environment_.Set("QUENLOW_PORT", std::to_string(port_));
  thread_ = std::thread(&FakePipeServer::Serve, this);
}

FakePipeServer::~FakePipeServer() {
  // The release comes first because a held exchange would keep Serve from returning to
  // WaitForClient, and the join would never end.
  Release();
  server_->Stop();
  thread_.join();
}

void FakePipeServer::Serve() {
  // The service's own limits: a request of at most 256 bytes, read within 5 seconds.
  constexpr std::size_t kRequestCapacity = 256;
  constexpr std::chrono::milliseconds kRequestWait{5000};
  while (std::unique_ptr<pipe::PipeInstance> instance = server_->WaitForClient()) {
    ReceivedRequest request;
    request.read_error = instance->ReadMessage(kRequestCapacity, kRequestWait, request.bytes);
    {
      const std::lock_guard lock(mutex_);
      received_.push_back(request);
    }
    changed_.notify_all();
    if (request.read_error != 0) continue;  // not served: the connection is dropped

    const FakeExchange exchange = script_(request.bytes);
    if (exchange.hold) {
      std::unique_lock lock(mutex_);
      holding_ = true;
      changed_.notify_all();
      // `released_` is never reset, so after one Release later held exchanges go straight on.
      changed_.wait(lock, [this] { return released_; });
      holding_ = false;
    }
    for (const std::string& message : exchange.messages) {
      std::this_thread::sleep_for(exchange.pause);
      if (instance->WriteMessage(message) != 0) break;
    }
    if (exchange.graceful_end) instance->Disconnect();
  }
}

std::vector<ReceivedRequest> FakePipeServer::received() const {
  const std::lock_guard lock(mutex_);
  return received_;
}

bool FakePipeServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

bool FakePipeServer::WaitUntilHolding(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return holding_; });
}

void FakePipeServer::Release() {
  {
    const std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

}  // namespace quenlow::client::testing

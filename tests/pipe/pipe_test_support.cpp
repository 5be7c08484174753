/*
 * Runs a real server for the pipe tests and lets them wait for what it does. The server calls the
 * observers, which count under a mutex and signal a condition variable, while a test blocks in a
 * WaitFor function until a total is reached or kSafetyLimit passes. TestServer installs the
 * observers before it listens, so no early event is lost, and then publishes its port through
 * QUENLOW_PORT. EchoListener only borrows the server, so its thread must end before the server is
 * destroyed.
 */
#include "tests/pipe/pipe_test_support.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quenlow::pipe::testing {

bool Ipv6LoopbackAvailable() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // The port was left at 0, so the system picks a free one and a busy port can't be mistaken for
  // missing IPv6.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// The returned function holds a bare `this`, so the log must outlive the server that calls it;
// TestServer declares admissions_ before server_ for that order.
std::function<void(char)> AdmissionLog::Observer() {
  return [this](char answer) {
    const std::lock_guard lock(mutex_);
    if (answer == kGrantQueued) {
      ++queued_;
    } else if (answer == kGrantRefused) {
      ++refused_;
    } else if (answer == kGrantNow) {
      ++granted_;
    } else {
      ++silent_;
    }
    changed_.notify_all();
  };
}

std::function<void()> AdmissionLog::ListenerWaitingObserver() {
  return [this] {
    const std::lock_guard lock(mutex_);
    ++listener_waits_;
    changed_.notify_all();
  };
}

bool AdmissionLog::WaitForListenerWaiting(int count) {
  std::unique_lock lock(mutex_);
  // The count is a running total and is tested before sleeping, so events from before the call
  // count too. False means the limit passed.
  return changed_.wait_for(lock, kSafetyLimit, [&] { return listener_waits_ >= count; });
}

bool AdmissionLog::WaitFor(char answer, int count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kSafetyLimit, [&] {
    // Must match the mapping in Observer(): any answer other than the three constants is looked up
    // in silent_.
    const int seen = answer == kGrantQueued    ? queued_
                     : answer == kGrantRefused ? refused_
                     : answer == kGrantNow     ? granted_
                                               : silent_;
    return seen >= count;
  });
}

TestServer::TestServer(ListenOptions options) : admissions_(std::make_shared<AdmissionLog>()) {
  // Replaces any port the caller set; the one really bound comes back in port_.
  options.port = 0;
  options.on_admitted = admissions_->Observer();
  options.on_listener_waiting = admissions_->ListenerWaitingObserver();
  const int error = ListenPipe(options, server_, &port_);
  if (error != 0) throw std::runtime_error("ListenPipe failed");
  port_variable_.emplace("QUENLOW_PORT", std::to_string(port_));
}

std::string TestServer::PipeName(std::string_view host) {
  return "\\\\" + std::string(host) + "\\pipe\\Quenlow";
}

EchoListener::EchoListener(PipeServer& server, int count,
                           std::function<std::string(const std::string&)> reply)
    : thread_([this, &server, count, reply = std::move(reply)] {
        for (int served = 0; served < count; ++served) {
          std::unique_ptr<PipeInstance> instance = server.WaitForClient();
          // Ends early, leaving fewer than `count` results.
          if (!instance) return;
          std::string request;
          const int read = instance->ReadMessage(1024, std::chrono::seconds(5), request);
          if (read == 0) instance->WriteMessage(reply(request));
          instance->Disconnect();
          // Recorded after Disconnect(), so a client may hold its reply before the result shows
          // up. Call Join() first to see them all.
          const std::lock_guard lock(mutex_);
          read_results_.push_back(read);
        }
      }) {}

EchoListener::~EchoListener() { Join(); }

std::vector<int> EchoListener::ReadResults() {
  const std::lock_guard lock(mutex_);
  return read_results_;
}

void EchoListener::Join() {
  // Lets the destructor run after an explicit Join().
  if (thread_.joinable()) thread_.join();
}

}  // namespace quenlow::pipe::testing

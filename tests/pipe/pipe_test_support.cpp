#include "tests/pipe/pipe_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "gtest/gtest.h"

namespace quenlow::pipe::testing {

bool Ipv6LoopbackAvailable() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

RawClient::RawClient(std::uint16_t port, std::string_view source) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  const timeval limit{.tv_sec = kSafetyLimit.count(), .tv_usec = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (::inet_pton(AF_INET, std::string(source).c_str(), &local.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    throw std::runtime_error("bind to the source address failed");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    throw std::runtime_error("connect failed");
  }
}

RawClient::~RawClient() { Close(); }

std::string RawClient::Read(std::size_t count) {
  std::string data(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::recv(fd_, data.data() + done, count - done, 0);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  data.resize(done);
  return data;
}

bool RawClient::NothingToRead() {
  pollfd entry{.fd = fd_, .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, 0) == 0;
}

bool RawClient::WaitForEndOfStream() {
  char discard[4096];
  for (;;) {
    const ssize_t got = ::recv(fd_, discard, sizeof discard, 0);
    if (got == 0) return true;
    if (got < 0) return errno == ECONNRESET;
  }
}

void RawClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void RawClient::SendByteByByte(std::string_view bytes) {
  for (const char byte : bytes) Send(std::string_view(&byte, 1));
}

void RawClient::HalfCloseAndWaitForAck() {
  ::shutdown(fd_, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + kSafetyLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    tcp_info info{};
    socklen_t length = sizeof info;
    ::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length);
    // FIN_WAIT2: the server's side has taken our end of stream.
    if (info.tcpi_state == TCP_FIN_WAIT2) return;
    std::this_thread::yield();
  }
  ADD_FAILURE() << "the server never acknowledged the end of stream";
}

void RawClient::Reset() {
  const linger abort{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  Close();
}

void RawClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string RawFrame(std::string_view message) {
  const auto length = static_cast<std::uint32_t>(message.size());
  std::string frame{static_cast<char>(length >> 24), static_cast<char>((length >> 16) & 0xFF),
                    static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
  frame.append(message);
  return frame;
}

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
  return changed_.wait_for(lock, kSafetyLimit, [&] { return listener_waits_ >= count; });
}

bool AdmissionLog::WaitFor(char answer, int count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kSafetyLimit, [&] {
    const int seen = answer == kGrantQueued    ? queued_
                     : answer == kGrantRefused ? refused_
                     : answer == kGrantNow     ? granted_
                                               : silent_;
    return seen >= count;
  });
}

TestServer::TestServer(ListenOptions options) : admissions_(std::make_shared<AdmissionLog>()) {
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
          if (!instance) return;
          std::string request;
          const int read = instance->ReadMessage(1024, std::chrono::seconds(5), request);
          if (read == 0) instance->WriteMessage(reply(request));
          instance->Disconnect();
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
  if (thread_.joinable()) thread_.join();
}

}  // namespace quenlow::pipe::testing

/*
 * Accepts loopback connections on one thread and runs the test's script for each on another, with
 * every wait able to end early. Nothing is ever written to the stop pipe: each poll also watches
 * its read end, and closing the write end in the destructor makes that end report a hangup.
 * Blocked calls of a script then fail, the script returns and its thread can be joined. A script
 * that waits by other means than its ScriptedConnection would hold the destructor up.
 */
#include "tests/quenlowctl/scripted_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/loopback_socket.h"

namespace quenlow::ctl::testing {

bool ScriptedConnection::Wait(short events) {
  pollfd entries[2] = {{.fd = fd_, .events = events, .revents = 0},
                       {.fd = stop_fd_, .events = POLLIN, .revents = 0}};
  for (;;) {
    const int ready = ::poll(entries, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The stop end is looked at first, so a peer that keeps the socket busy cannot delay the
    // shutdown. An error or hangup on the socket itself counts as ready, and the send or recv that
    // follows reports it.
    if (ready < 0 || entries[1].revents != 0) return false;
    return true;
  }
}

bool ScriptedConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!Wait(POLLOUT)) return false;
    // Without MSG_NOSIGNAL a peer that has gone would raise SIGPIPE and by default end the test
    // process. MSG_DONTWAIT leaves the blocking to Wait, which also sees the stop pipe.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool ScriptedConnection::SendFrame(std::string_view message) {
  const auto length = static_cast<std::uint32_t>(message.size());
  std::string frame = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                       static_cast<char>(length >> 8), static_cast<char>(length)};
  frame.append(message);
  return Send(frame);
}

std::optional<std::string> ScriptedConnection::ReadFrame() {
  const auto read_exactly = [this](std::size_t count) -> std::optional<std::string> {
    std::string data;
    while (data.size() < count) {
      if (!Wait(POLLIN)) return std::nullopt;
      char buffer[4096];
      const ssize_t got =
          ::recv(fd_, buffer, std::min(sizeof buffer, count - data.size()), MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
  };
  const std::optional<std::string> header = read_exactly(4);
  if (!header) return std::nullopt;
  std::uint32_t length = 0;
  // A message of 258 bytes has the header 0, 0, 1, 2, which gives 1 << 8 | 2. The cast keeps a
  // byte from 0x80 up from being sign-extended over the bits already read.
  for (const char byte : *header) length = (length << 8) | static_cast<unsigned char>(byte);
  if (length > 4096) return std::nullopt;  // no request is that long
  return read_exactly(length);
}

void ScriptedConnection::StaySilent() {
  char discard[4096];
  // What the peer sends is read and dropped, since unread bytes would make every poll return at
  // once.
  while (Wait(POLLIN)) {
    const ssize_t got = ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
  quenlow::testing::LoopbackSocket listening = quenlow::testing::BindLoopback(16);
  listener_ = std::move(listening.fd);
  port_ = listening.port;
  int stop[2] = {-1, -1};
  if (::pipe2(stop, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  stop_read_ = UniqueFd(stop[0]);
  stop_write_ = UniqueFd(stop[1]);
  acceptor_ = std::thread(&ScriptedServer::Accept, this);
}

ScriptedServer::~ScriptedServer() {
  stop_write_.Reset();  // every poll on the stop pipe wakes with its end
  // After this join nothing adds to threads_, so the loop below sees them all.
  acceptor_.join();
  for (std::thread& thread : threads_) thread.join();
}

void ScriptedServer::Accept() {
  for (;;) {
    pollfd entries[2] = {{.fd = listener_.get(), .events = POLLIN, .revents = 0},
                         {.fd = stop_read_.get(), .events = POLLIN, .revents = 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (entries[1].revents != 0) return;
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.fetch_add(1, std::memory_order_release);
    threads_.emplace_back([this, fd] {
      const UniqueFd socket(fd);
      ScriptedConnection connection(fd, stop_read_.get());
      script_(connection);
    });
  }
}

void ScriptedServer::Record(std::string request) {
  const std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

std::vector<std::string> ScriptedServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

namespace scripts {

void QueuedForever(ScriptedConnection& connection) {
  if (connection.Send("W")) connection.StaySilent();
}

void GrantedThenSilent(ScriptedConnection& connection) {
  if (connection.Send("G") && connection.ReadFrame()) connection.StaySilent();
}

void NoGrant(ScriptedConnection& connection) { connection.StaySilent(); }

}  // namespace scripts

}  // namespace quenlow::ctl::testing

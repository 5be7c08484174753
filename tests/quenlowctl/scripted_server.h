// A server that misbehaves on purpose, on raw sockets of loopback: it says 'W' and never 'G',
// grants and goes silent, streams without end, or answers with texts a terminal would obey. Each
// connection is handed to the test's script on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/unique_fd.h"

namespace quenlow::ctl::testing {

class ScriptedConnection {
 public:
  ScriptedConnection(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

  // False once the peer has gone (or the server is stopping); blocks while the peer reads slowly.
  bool Send(std::string_view bytes);
  // One frame: the 4-byte big-endian length, then the message.
  bool SendFrame(std::string_view message);
  // The next frame from the peer; nothing when it went first.
  std::optional<std::string> ReadFrame();
  // Keeps the connection open and says nothing until the peer closes or the server stops.
  void StaySilent();

 private:
  // Waits for `events` on the socket; false when the server is stopping.
  bool Wait(short events);

  int fd_;
  int stop_fd_;
};

class ScriptedServer {
 public:
  using Script = std::function<void(ScriptedConnection&)>;

  // Listens on a free port of 127.0.0.1.
  explicit ScriptedServer(Script script);
  ~ScriptedServer();  // ends every connection and joins the threads
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t port() const { return port_; }
  // How many connections were accepted so far.
  int connections() const { return connections_.load(std::memory_order_acquire); }
  // The requests the scripts recorded (Record), in order.
  void Record(std::string request);
  std::vector<std::string> requests() const;

 private:
  void Accept();

  Script script_;
  UniqueFd listener_;
  UniqueFd stop_read_;
  UniqueFd stop_write_;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> threads_;  // only the acceptor thread touches it until the join
  std::thread acceptor_;
};

// Scripts used by several tests.
namespace scripts {
// 'W', then silence: a turn that never comes.
void QueuedForever(ScriptedConnection& connection);
// 'G', the request read, then silence.
void GrantedThenSilent(ScriptedConnection& connection);
// Silence from the start: no grant byte.
void NoGrant(ScriptedConnection& connection);
}  // namespace scripts

}  // namespace quenlow::ctl::testing

// The server's listening socket and the two ways of taking connections from it.
//
// While the instance is free and nobody is queued, the listener sleeps in accept itself and
// grants the next client directly: one wake-up and one system call per connection, as in a plain
// accept loop. While an exchange runs, the acceptor thread must answer newcomers at once, so it
// waits on an epoll set that watches the socket only while armed; arming and disarming never wake
// it. Stop wakes both for good: an eventfd the acceptor watches, and a shutdown of the socket,
// which ends an accept in progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/unique_fd.h"
#include "platform/pipe/peer_address.h"

namespace quenlow::pipe {

class ListeningPort {
 public:
  // Listens on `port` (0: any free port) with the acceptor armed. 0 with the port and the number
  // it got, or the errno.
  static int Open(std::uint16_t port, std::unique_ptr<ListeningPort>& opened,
                  std::uint16_t& bound_port);

  ListeningPort(const ListeningPort&) = delete;
  ListeningPort& operator=(const ListeningPort&) = delete;

  enum class Wakeup { kConnection, kStop };

  // The acceptor thread's wait: until Stop, or, while armed, a connection is waiting.
  Wakeup WaitAsAcceptor();
  // Whether the acceptor's wait watches the socket. The caller serialises these with the
  // decision of who accepts (the grant's lock).
  void ArmAcceptor();
  void DisarmAcceptor();

  // The listener's accept: sleeps until a connection comes and takes it. 0 with the socket and
  // where it came from, else the errno of accept (EINVAL once Stop has shut the socket down).
  int AcceptNext(UniqueFd& client, PeerAddress& peer);
  // The acceptor thread's accept: takes a connection only if one is waiting. 0 with the socket
  // and where it came from, EAGAIN when none is, else the errno of accept.
  int AcceptWaiting(UniqueFd& client, PeerAddress& peer);
  // After running out of descriptors or memory: waits a moment instead of spinning on the
  // connection still in the backlog. True when Stop woke it.
  bool PauseUnlessStopped();

  // Wakes both waits for good: every later wait returns kStop, every later accept fails, at once.
  void WakeForStop();
  // Closes the sockets; only once no thread waits on or accepts from them any more.
  void Close();

 private:
  ListeningPort(UniqueFd listen_socket, UniqueFd wake, UniqueFd acceptor_set);
  void SetAcceptorWatch(std::uint32_t events);
  // accept4, blocking when nothing is waiting; gives the connection its keep-alive settings.
  int TakeConnection(UniqueFd& client, PeerAddress& peer);

  // Whether accepted connections come with the keep-alive settings of the listening socket, as
  // Linux hands them down; learnt from the first connection. Relaxed: two threads that both learn
  // it learn the same.
  enum class KeepAliveSource : std::uint8_t { kUnknown, kInherited, kSetEach };
  std::atomic<KeepAliveSource> keep_alive_source_{KeepAliveSource::kUnknown};

  UniqueFd listen_socket_;
  UniqueFd wake_;          // eventfd, readable from Stop on
  UniqueFd acceptor_set_;  // epoll: wake_ always, listen_socket_ while armed
};

// Accept errors that mean "out of descriptors or memory": the connection stays in the backlog,
// so retrying at once would spin.
bool IsAcceptShortage(int error);

}  // namespace quenlow::pipe

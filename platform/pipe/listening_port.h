// The server's listening sockets and the two ways of taking connections from them.
//
// While the instance is free and nobody is queued, the listener sleeps in accept itself and
// grants the next client directly: one wake-up and one system call per connection, as in a plain
// accept loop. While an exchange runs, the acceptor thread must answer newcomers at once, so it
// waits on an epoll set that watches the sockets only while armed; arming and disarming never
// wake it. Stop wakes both for good: an eventfd the acceptor watches, and a shutdown of the
// socket, which ends an accept in progress.
//
// With several sockets (several listen addresses), or sockets systemd passed (which must keep
// listening for the next start, so they are never shut down), the listener waits in poll on the
// sockets and the eventfd instead, and the sockets do not block.
//
// A connection from a peer the filter does not serve is closed as soon as it is accepted.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/unique_fd.h"
#include "platform/pipe/peer_address.h"
#include "platform/pipe/peer_filter.h"

namespace quenlow::pipe {

class ListeningPort {
 public:
  // Listens on `port` (0: any free port) with the acceptor armed. 0 with the port and the number
  // it got, or the errno.
  static int Open(std::uint16_t port, std::unique_ptr<ListeningPort>& opened,
                  std::uint16_t& bound_port);
  struct Plan {
    std::uint16_t port = 0;
    std::vector<PeerAddress> addresses = {};    // empty: every address
    std::vector<UniqueFd> passed_sockets = {};  // replace port and addresses
    std::shared_ptr<const PeerFilter> peer_filter = nullptr;
    std::function<void(const PeerAddress&)> on_peer_refused = nullptr;
  };
  // As above, as `plan` says; the port of the first socket in `bound_port`.
  static int Open(Plan plan, std::unique_ptr<ListeningPort>& opened, std::uint16_t& bound_port);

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
  // where it came from, ECONNREFUSED for a peer the filter refused (already closed), else the
  // errno of accept (EINVAL once Stop has woken it).
  int AcceptNext(UniqueFd& client, PeerAddress& peer);
  // The acceptor thread's accept: takes a connection only if one is waiting. 0 with the socket
  // and where it came from, EAGAIN when none is, ECONNREFUSED for a refused peer, else the errno
  // of accept.
  int AcceptWaiting(UniqueFd& client, PeerAddress& peer);
  // After running out of descriptors or memory: waits a moment instead of spinning on the
  // connection still in the backlog. True when Stop woke it.
  bool PauseUnlessStopped();

  // Wakes both waits for good: every later wait returns kStop, every later accept fails, at once.
  void WakeForStop();
  // Closes the sockets; only once no thread waits on or accepts from them any more.
  void Close();

 private:
  ListeningPort(std::vector<UniqueFd> listen_sockets, bool poll_for_listener, UniqueFd wake,
                UniqueFd acceptor_set, Plan& plan);
  void SetAcceptorWatch(std::uint32_t events);
  // The listener's wait when it cannot sleep in accept: until a socket has a connection (its
  // index) or Stop (-1).
  int PollForConnection();
  // accept4 on `index`; gives the connection its keep-alive settings and applies the filter.
  int TakeConnection(std::size_t index, UniqueFd& client, PeerAddress& peer);

  // Whether accepted connections come with the keep-alive settings of the listening socket, as
  // Linux hands them down; learnt from the first connection. Relaxed: two threads that both learn
  // it learn the same.
  enum class KeepAliveSource : std::uint8_t { kUnknown, kInherited, kSetEach };
  std::atomic<KeepAliveSource> keep_alive_source_{KeepAliveSource::kUnknown};

  std::vector<UniqueFd> listen_sockets_;
  // One socket of our own: the listener sleeps in accept and Stop shuts the socket down.
  // Otherwise it polls, and the sockets do not block.
  const bool poll_for_listener_;
  UniqueFd wake_;          // eventfd, readable from Stop on
  UniqueFd acceptor_set_;  // epoll: wake_ always, listen_sockets_ while armed
  const std::shared_ptr<const PeerFilter> peer_filter_;
  const std::function<void(const PeerAddress&)> on_peer_refused_;
};

// Accept errors that mean "out of descriptors or memory": the connection stays in the backlog,
// so retrying at once would spin.
bool IsAcceptShortage(int error);

}  // namespace quenlow::pipe

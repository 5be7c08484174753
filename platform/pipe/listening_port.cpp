#include "platform/pipe/listening_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pipe/listen_socket.h"
#include "platform/pipe/socket_io.h"

namespace quenlow::pipe {
namespace {

// How long accept rests after running out of descriptors or memory.
constexpr int kAcceptRetryMillis = 100;

// Tags of the acceptor's epoll entries: the eventfd, and each listening socket by its index.
constexpr std::uint64_t kWakeTag = 0;
std::uint64_t ListenTag(std::size_t index) { return std::uint64_t{index} + 1; }

int SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Closes at once with a reset: a refused peer leaves nothing behind on this side (no
// TIME_WAIT, no lingering send).
void Reset(UniqueFd& connection) {
  const linger abort{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  connection.Reset();
}

int AddToSet(int set, int fd, std::uint32_t events, std::uint64_t tag) {
  epoll_event entry{};
  entry.events = events;
  entry.data.u64 = tag;
  return ::epoll_ctl(set, EPOLL_CTL_ADD, fd, &entry) == 0 ? 0 : errno;
}

}  // namespace

bool IsAcceptShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

int ListeningPort::Open(std::uint16_t port, std::unique_ptr<ListeningPort>& opened,
                        std::uint16_t& bound_port) {
  return Open(Plan{.port = port}, opened, bound_port);
}

int ListeningPort::Open(Plan plan, std::unique_ptr<ListeningPort>& opened,
                        std::uint16_t& bound_port) {
  std::vector<UniqueFd> sockets;
  bool passed = false;
  if (!plan.passed_sockets.empty()) {
    passed = true;
    sockets = std::move(plan.passed_sockets);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      std::uint16_t port = 0;
      if (const int error = CheckPassedSocket(sockets[i].get(), port); error != 0) return error;
      if (i == 0) bound_port = port;
    }
  } else if (plan.addresses.empty()) {
    UniqueFd listen_socket;
    if (const int error = OpenListenSocket(plan.port, listen_socket, bound_port); error != 0) {
      return error;
    }
    sockets.push_back(std::move(listen_socket));
  } else {
    for (std::size_t i = 0; i < plan.addresses.size(); ++i) {
      UniqueFd listen_socket;
      std::uint16_t port = 0;
      // With port 0 the later addresses take the port the first one got, so that one port
      // serves them all.
      const std::uint16_t wanted = i == 0 ? plan.port : bound_port;
      if (const int error = OpenListenSocketOn(plan.addresses[i], wanted, listen_socket, port);
          error != 0) {
        return error;
      }
      if (i == 0) bound_port = port;
      sockets.push_back(std::move(listen_socket));
    }
  }
  const bool poll_for_listener = passed || sockets.size() > 1;
  for (const UniqueFd& listen_socket : sockets) {
    // Set once here, these reach every accepted connection (Accept checks that they did), which
    // saves five system calls per connection.
    EnableKeepAlive(listen_socket.get());
    if (poll_for_listener && SetNonBlocking(listen_socket.get()) != 0) return errno;
  }
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return errno;
  UniqueFd acceptor_set(::epoll_create1(EPOLL_CLOEXEC));
  if (!acceptor_set.valid()) return errno;
  // The listening sockets stay in the set for good; arming only changes the events they watch,
  // which needs no memory and so cannot fail.
  if (const int error = AddToSet(acceptor_set.get(), wake.get(), EPOLLIN, kWakeTag); error != 0) {
    return error;
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (const int error = AddToSet(acceptor_set.get(), sockets[i].get(), EPOLLIN, ListenTag(i));
        error != 0) {
      return error;
    }
  }
  opened.reset(new ListeningPort(std::move(sockets), poll_for_listener, std::move(wake),
                                 std::move(acceptor_set), plan));
  return 0;
}

ListeningPort::ListeningPort(std::vector<UniqueFd> listen_sockets, bool poll_for_listener,
                             UniqueFd wake, UniqueFd acceptor_set, Plan& plan)
    : listen_sockets_(std::move(listen_sockets)),
      poll_for_listener_(poll_for_listener),
      wake_(std::move(wake)),
      acceptor_set_(std::move(acceptor_set)),
      peer_filter_(std::move(plan.peer_filter)),
      on_peer_refused_(std::move(plan.on_peer_refused)) {}

ListeningPort::Wakeup ListeningPort::WaitAsAcceptor() {
  for (;;) {
    epoll_event ready[2]{};
    const int count = ::epoll_wait(acceptor_set_.get(), ready, 2, -1);
    if (count < 0) {
      if (errno != EINTR && PauseUnlessStopped()) return Wakeup::kStop;
      continue;
    }
    bool connection = false;
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.u64 == kWakeTag) return Wakeup::kStop;
      connection = true;
    }
    if (connection) return Wakeup::kConnection;
  }
}

void ListeningPort::ArmAcceptor() { SetAcceptorWatch(EPOLLIN); }

void ListeningPort::DisarmAcceptor() { SetAcceptorWatch(0); }

void ListeningPort::SetAcceptorWatch(std::uint32_t events) {
  for (std::size_t i = 0; i < listen_sockets_.size(); ++i) {
    epoll_event entry{};
    entry.events = events;
    entry.data.u64 = ListenTag(i);
    // Changing an entry that exists allocates nothing: with both descriptors open this succeeds.
    ::epoll_ctl(acceptor_set_.get(), EPOLL_CTL_MOD, listen_sockets_[i].get(), &entry);
  }
}

int ListeningPort::AcceptNext(UniqueFd& client, PeerAddress& peer) {
  for (;;) {
    std::size_t index = 0;
    if (poll_for_listener_) {
      const int ready = PollForConnection();
      if (ready < 0) return EINVAL;  // stopped, as a shut-down socket says it
      index = static_cast<std::size_t>(ready);
    }
    const int error = TakeConnection(index, client, peer);
    // A non-blocking socket whose connection went away between poll and accept: wait again.
    if (error == EINTR || (poll_for_listener_ && (error == EAGAIN || error == EWOULDBLOCK))) {
      continue;
    }
    return error;
  }
}

int ListeningPort::PollForConnection() {
  std::vector<pollfd> entries;
  entries.reserve(listen_sockets_.size() + 1);
  for (const UniqueFd& listen_socket : listen_sockets_) {
    entries.push_back({.fd = listen_socket.get(), .events = POLLIN, .revents = 0});
  }
  entries.push_back({.fd = wake_.get(), .events = POLLIN, .revents = 0});
  for (;;) {
    if (::poll(entries.data(), entries.size(), -1) < 0) {
      if (errno != EINTR && PauseUnlessStopped()) return -1;
      continue;
    }
    if (entries.back().revents != 0) return -1;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      if ((entries[i].revents & POLLIN) != 0) return static_cast<int>(i);
    }
  }
}

int ListeningPort::AcceptWaiting(UniqueFd& client, PeerAddress& peer) {
  // A socket of our own blocks (for AcceptNext), so look first. Only the caller takes
  // connections now, so one seen waiting is still there for the accept.
  for (std::size_t i = 0; i < listen_sockets_.size(); ++i) {
    pollfd entry{.fd = listen_sockets_[i].get(), .events = POLLIN, .revents = 0};
    int ready = 0;
    do {
      ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    if (ready == 0 || (entry.revents & POLLIN) == 0) continue;
    const int error = TakeConnection(i, client, peer);
    if (error == EAGAIN || error == EWOULDBLOCK) continue;
    return error;
  }
  return EAGAIN;
}

int ListeningPort::TakeConnection(std::size_t index, UniqueFd& client, PeerAddress& peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  UniqueFd accepted(::accept4(listen_sockets_[index].get(), reinterpret_cast<sockaddr*>(&address),
                              &length, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!accepted.valid()) return errno;
  peer = PeerAddress::From(address, length);
  if (peer_filter_ != nullptr && !peer_filter_->Admits(peer)) {
    Reset(accepted);
    if (on_peer_refused_) on_peer_refused_(peer);
    return ECONNREFUSED;
  }
  KeepAliveSource source = keep_alive_source_.load(std::memory_order_relaxed);
  if (source == KeepAliveSource::kUnknown) {
    source =
        KeepAliveEnabled(accepted.get()) ? KeepAliveSource::kInherited : KeepAliveSource::kSetEach;
    keep_alive_source_.store(source, std::memory_order_relaxed);
  }
  if (source == KeepAliveSource::kSetEach) EnableKeepAlive(accepted.get());
  client = std::move(accepted);
  return 0;
}

// Also the rest after a failed wait (out of memory): retrying at once would spin.
bool ListeningPort::PauseUnlessStopped() {
  pollfd wake{.fd = wake_.get(), .events = POLLIN, .revents = 0};
  return ::poll(&wake, 1, kAcceptRetryMillis) > 0;
}

void ListeningPort::WakeForStop() {
  const std::uint64_t one = 1;
  // An eventfd write of 1 cannot fail short of a counter overflow, which one write cannot reach.
  [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
  // Ends a listener's accept in progress (it fails with EINVAL) and refuses new connections. A
  // polling listener wakes on the eventfd instead; passed sockets must go on listening for
  // systemd.
  if (!poll_for_listener_) ::shutdown(listen_sockets_.front().get(), SHUT_RDWR);
}

void ListeningPort::Close() {
  acceptor_set_.Reset();
  listen_sockets_.clear();
  wake_.Reset();
}

}  // namespace quenlow::pipe

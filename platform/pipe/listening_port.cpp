#include "platform/pipe/listening_port.h"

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

// Tags of the acceptor's epoll entries.
constexpr std::uint64_t kWakeTag = 0;
constexpr std::uint64_t kListenTag = 1;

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
  UniqueFd listen_socket;
  if (const int error = OpenListenSocket(port, listen_socket, bound_port); error != 0) {
    return error;
  }
  // Set once here, these reach every accepted connection (Accept checks that they did), which
  // saves five system calls per connection.
  EnableKeepAlive(listen_socket.get());
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return errno;
  UniqueFd acceptor_set(::epoll_create1(EPOLL_CLOEXEC));
  if (!acceptor_set.valid()) return errno;
  // The listening socket stays in the set for good; arming only changes the events it watches,
  // which needs no memory and so cannot fail.
  if (const int error = AddToSet(acceptor_set.get(), wake.get(), EPOLLIN, kWakeTag); error != 0) {
    return error;
  }
  if (const int error = AddToSet(acceptor_set.get(), listen_socket.get(), EPOLLIN, kListenTag);
      error != 0) {
    return error;
  }
  opened.reset(
      new ListeningPort(std::move(listen_socket), std::move(wake), std::move(acceptor_set)));
  return 0;
}

ListeningPort::ListeningPort(UniqueFd listen_socket, UniqueFd wake, UniqueFd acceptor_set)
    : listen_socket_(std::move(listen_socket)),
      wake_(std::move(wake)),
      acceptor_set_(std::move(acceptor_set)) {}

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
  epoll_event entry{};
  entry.events = events;
  entry.data.u64 = kListenTag;
  // Changing an entry that exists allocates nothing: with both descriptors open this succeeds.
  ::epoll_ctl(acceptor_set_.get(), EPOLL_CTL_MOD, listen_socket_.get(), &entry);
}

int ListeningPort::AcceptNext(UniqueFd& client, PeerAddress& peer) {
  for (;;) {
    const int error = TakeConnection(client, peer);
    if (error != EINTR) return error;
  }
}

int ListeningPort::AcceptWaiting(UniqueFd& client, PeerAddress& peer) {
  // The socket blocks (for AcceptNext), so look first. Only the caller takes connections now,
  // so one seen waiting is still there for the accept.
  pollfd entry{.fd = listen_socket_.get(), .events = POLLIN, .revents = 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return errno;
  if (ready == 0 || (entry.revents & POLLIN) == 0) return EAGAIN;
  return TakeConnection(client, peer);
}

int ListeningPort::TakeConnection(UniqueFd& client, PeerAddress& peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  UniqueFd accepted(::accept4(listen_socket_.get(), reinterpret_cast<sockaddr*>(&address), &length,
                              SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!accepted.valid()) return errno;
  peer = PeerAddress::From(address, length);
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
  // Ends a listener's accept in progress (it fails with EINVAL) and refuses new connections.
  ::shutdown(listen_socket_.get(), SHUT_RDWR);
}

void ListeningPort::Close() {
  acceptor_set_.Reset();
  listen_socket_.Reset();
  wake_.Reset();
}

}  // namespace quenlow::pipe

/*
 * Moves bytes over a socket without blocking in recv or send: each call passes MSG_DONTWAIT, and
 * ReceiveExact and SendAll sleep only in WaitForSocket, once the kernel reports that it has
 * nothing to give or no room. The keep-alive settings turn a silently vanished peer into a socket
 * error that these calls then return.
 */
#include "platform/pipe/socket_io.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>

#include "platform/pipe/pipe_limits.h"

namespace quenlow::pipe {
namespace {

// poll's time-out for the time left until `deadline`, rounded up so that a wait never ends
// before the deadline.
int PollTimeout(const Deadline& deadline) {
  const auto left = deadline.Remaining();
  // No limit was set: poll takes -1 as waiting forever.
  if (!left) return -1;
  // INT_MAX milliseconds is about 24.8 days; a longer wait is cut there and resumed by the loop in
  // WaitForSocket.
  return left->count() > INT_MAX ? INT_MAX : static_cast<int>(left->count());
}

}  // namespace

int WaitForSocket(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    const int ready = ::poll(&entry, 1, PollTimeout(deadline));
    if (ready > 0) return 0;
    if (ready == 0) {
      // poll may wake a little early; only a passed deadline counts as the time-out.
      if (deadline.Expired()) return ETIMEDOUT;
      continue;
    }
    // A signal only restarts the loop, and the time left is computed anew from the fixed deadline,
    // so repeated signals do not lengthen the wait.
    if (errno != EINTR) return errno;
  }
}

// One deadline covers all the pieces: for 8 bytes arriving as 3 and 5, the second recv writes at
// data + 3 and asks for 5. After a failure the bytes already taken are gone from the socket, so
// the read cannot simply be repeated.
int ReceiveExact(int fd, char* data, std::size_t size, const Deadline& deadline) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::recv(fd, data + done, size - done, MSG_DONTWAIT);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return ECONNRESET;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return ECONNRESET;
    if (const int waited = WaitForSocket(fd, POLLIN, deadline); waited != 0) return waited;
  }
  return 0;
}

int SendAll(int fd, std::string_view data, std::chrono::milliseconds stall_limit) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) {
      // send may take only part of the data; the rest stays in the view for the next round.
      data.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // The stall limit restarts with every bit of progress: a slow reader is fine, a stopped one
    // is not.
    if (const int waited = WaitForSocket(fd, POLLOUT, Deadline::After(stall_limit)); waited != 0) {
      return waited;
    }
  }
  return 0;
}

void EnableKeepAlive(int fd) {
  // Best effort: a socket without these still works, it only notices a vanished peer later.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds,
               sizeof kKeepAliveIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
  // The kernel takes this one in milliseconds, unlike the keep-alive times in seconds: 10 + 5 * 3
  // gives 25 s, so 25000.
  const unsigned user_timeout = static_cast<unsigned>(kUnacknowledgedLimit.count());
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, sizeof user_timeout);
}

bool KeepAliveEnabled(int fd) {
  const auto has = [fd](int level, int name, int expected) {
    int value = 0;
    socklen_t length = sizeof value;
    // An option that cannot be read counts as not set.
    return ::getsockopt(fd, level, name, &value, &length) == 0 && value == expected;
  };
  return has(SOL_SOCKET, SO_KEEPALIVE, 1) &&
         has(IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds) &&
         has(IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds) &&
         has(IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes) &&
         has(IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUnacknowledgedLimit.count()));
}

bool PeerHasGone(int fd) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return true;
  if (ready == 0) return false;
  // POLLHUP means both directions are shut. A peer that closed only its sending side shows as
  // plain POLLIN, which the peek below tells apart from data.
  if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
  char byte = 0;
  for (;;) {
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) return false;
    if (got == 0) return true;
    if (errno == EINTR) continue;
    // Readable a moment ago but empty now is no sign of a close; any other error means the
    // connection is lost.
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

}  // namespace quenlow::pipe

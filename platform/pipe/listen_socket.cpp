/*
 * Opens TCP listening sockets and reports the port each one really got. OpenListenSocket tries one
 * IPv6 socket that also takes IPv4 and falls back to plain IPv4 when the error points to missing
 * IPv6, while OpenListenSocketOn binds a single given address. Both hold the descriptor in a local
 * UniqueFd and move it to the caller as the last step, so an error return closes it and leaves the
 * caller's socket untouched. CheckPassedSocket only inspects a descriptor that stays the caller's.
 */
#include "platform/pipe/listen_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace quenlow::pipe {
namespace {

int BindAndListen(int fd, const sockaddr* address, socklen_t length) {
  const int on = 1;
  // Must come before bind to have effect: it lets a restarted server take its port again while old
  // connections linger in TIME_WAIT.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return errno;
  if (::bind(fd, address, length) != 0) return errno;
  if (::listen(fd, SOMAXCONN) != 0) return errno;
  return 0;
}

int ListenDualStack(std::uint16_t port, UniqueFd& socket) {
  UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return errno;
  const int off = 0;
  // Set explicitly because the system default may be IPv6 only, and before bind, after which it
  // can't be changed. IPv4 clients then appear with mapped addresses such as ::ffff:192.0.2.1.
  if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) return errno;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(port);
  if (const int error =
          BindAndListen(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
      error != 0) {
    return error;
  }
  socket = std::move(fd);
  return 0;
}

int ListenIpv4(std::uint16_t port, UniqueFd& socket) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (const int error =
          BindAndListen(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
      error != 0) {
    return error;
  }
  socket = std::move(fd);
  return 0;
}

// Errors that say "no IPv6 here" rather than "this port cannot be had".
bool MeansNoIpv6(int error) {
  // EADDRINUSE and EACCES are not in this list, so a port that is taken or forbidden is reported
  // instead of being retried on IPv4.
  return error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EADDRNOTAVAIL ||
         error == ENOPROTOOPT || error == EINVAL;
}

int LocalPort(int fd, std::uint16_t& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // With a requested port of 0 the kernel chose the number at bind, so it has to be asked for.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return errno;
  if (address.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  } else {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  return 0;
}

}  // namespace

int OpenListenSocketOn(const PeerAddress& address, std::uint16_t port, UniqueFd& socket,
                       std::uint16_t& bound_port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.is_ipv4()) {
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    std::memcpy(&ipv4.sin_addr, address.bytes().data(), 4);
    ipv4.sin_port = htons(port);
    std::memcpy(&storage, &ipv4, sizeof ipv4);
    length = sizeof ipv4;
  } else {
    sockaddr_in6 ipv6{};
    ipv6.sin6_family = AF_INET6;
    std::memcpy(&ipv6.sin6_addr, address.bytes().data(), 16);
    ipv6.sin6_port = htons(port);
    std::memcpy(&storage, &ipv6, sizeof ipv6);
    length = sizeof ipv6;
  }
  UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return errno;
  if (storage.ss_family == AF_INET6) {
    const int on = 1;
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) return errno;
  }
  if (const int error =
          BindAndListen(fd.get(), reinterpret_cast<const sockaddr*>(&storage), length);
      error != 0) {
    return error;
  }
  if (const int failed = LocalPort(fd.get(), bound_port); failed != 0) return failed;
  socket = std::move(fd);
  return 0;
}

int CheckPassedSocket(int fd, std::uint16_t& bound_port) {
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return ENOTSOCK;
  if (type != SOCK_STREAM) return ENOTSOCK;
  sockaddr_storage address{};
  // getsockopt and getsockname overwrite the length with the size they returned, so it is set anew
  // before each call.
  length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return errno;
  // A Unix domain stream socket passes the type check above and is turned away here.
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return EAFNOSUPPORT;
  int listening = 0;
  length = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0) {
    return EINVAL;
  }
  return LocalPort(fd, bound_port);
}

int OpenListenSocket(std::uint16_t port, UniqueFd& socket, std::uint16_t& bound_port) {
  UniqueFd fd;
  int error = ListenDualStack(port, fd);
  if (error != 0 && MeansNoIpv6(error)) error = ListenIpv4(port, fd);
  if (error != 0) return error;
  if (const int failed = LocalPort(fd.get(), bound_port); failed != 0) return failed;
  socket = std::move(fd);
  return 0;
}

}  // namespace quenlow::pipe

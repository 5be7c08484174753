#include "platform/pipe/listen_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace quenlow::pipe {
namespace {

int BindAndListen(int fd, const sockaddr* address, socklen_t length) {
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return errno;
  if (::bind(fd, address, length) != 0) return errno;
  if (::listen(fd, SOMAXCONN) != 0) return errno;
  return 0;
}

// A listening socket on `address` and `port`. An IPv6 socket takes IPv4 connections too unless
// `ipv6_only`.
int ListenOn(const PeerAddress& address, std::uint16_t port, bool ipv6_only, UniqueFd& socket) {
  sockaddr_storage storage{};
  const socklen_t length = address.ToSocketAddress(port, storage);
  UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return errno;
  if (storage.ss_family == AF_INET6) {
    const int only = ipv6_only ? 1 : 0;
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) return errno;
  }
  if (const int error =
          BindAndListen(fd.get(), reinterpret_cast<const sockaddr*>(&storage), length);
      error != 0) {
    return error;
  }
  socket = std::move(fd);
  return 0;
}

int ListenDualStack(std::uint16_t port, UniqueFd& socket) {
  return ListenOn(PeerAddress::Ipv6({}), port, /*ipv6_only=*/false, socket);
}

int ListenIpv4(std::uint16_t port, UniqueFd& socket) {
  return ListenOn(PeerAddress::Ipv4(INADDR_ANY), port, /*ipv6_only=*/true, socket);
}

// Errors that say "no IPv6 here" rather than "this port cannot be had".
bool MeansNoIpv6(int error) {
  return error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EADDRNOTAVAIL ||
         error == ENOPROTOOPT || error == EINVAL;
}

int LocalPort(int fd, std::uint16_t& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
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
  // Each address on a socket of its own: an IPv6 one serves that address alone.
  UniqueFd fd;
  if (const int error = ListenOn(address, port, /*ipv6_only=*/true, fd); error != 0) return error;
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
  length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return errno;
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

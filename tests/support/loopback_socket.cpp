#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace quenlow::testing {

LoopbackSocket BindLoopback(std::optional<int> backlog, std::uint16_t port) {
  LoopbackSocket made;
  made.fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  // The chain stops at the first failing call, whose errno the message reports.
  if (!made.fd.valid() ||
      ::setsockopt(made.fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(made.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog && ::listen(made.fd.get(), *backlog) != 0) ||
      ::getsockname(made.fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a socket on 127.0.0.1 port " + std::to_string(port) +
                             ": " + std::strerror(errno));
  }
  // getsockname has overwritten address, so a requested port 0 is by now the one the kernel
  // picked.
  made.port = ntohs(address.sin_port);
  return made;
}

std::uint16_t FreeLoopbackPort() { return BindLoopback(std::nullopt).port; }

}  // namespace quenlow::testing

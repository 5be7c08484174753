// The server's listening sockets: every address, IPv6 and IPv4 on one dual-stack socket, or IPv4
// alone where the machine has no IPv6; or one socket per address the administrator named; or
// the sockets systemd passed.
#pragma once

#include <cstdint>

#include "common/unique_fd.h"
#include "platform/pipe/peer_address.h"

namespace quenlow::pipe {

// Listens on `port` (0: any free port). 0 with the socket and the port it got, or the errno.
// The socket blocks, so that a waiting listener can sleep in accept itself.
int OpenListenSocket(std::uint16_t port, UniqueFd& socket, std::uint16_t& bound_port);
// The same on one local address only (an IPv6 one accepts IPv6 alone).
int OpenListenSocketOn(const PeerAddress& address, std::uint16_t port, UniqueFd& socket,
                       std::uint16_t& bound_port);
// Checks that a passed descriptor is a listening TCP socket (IPv4 or IPv6) and learns its port.
// 0, ENOTSOCK (no socket, or not a stream socket), EAFNOSUPPORT (neither IPv4 nor IPv6) or
// EINVAL (not listening).
int CheckPassedSocket(int fd, std::uint16_t& bound_port);

}  // namespace quenlow::pipe

// The server's listening socket: every address, IPv6 and IPv4 on one dual-stack socket, or IPv4
// alone where the machine has no IPv6.
#pragma once

#include <cstdint>

#include "common/unique_fd.h"

namespace quenlow::pipe {

// Listens on `port` (0: any free port). 0 with the socket and the port it got, or the errno.
// The socket blocks, so that a waiting listener can sleep in accept itself.
int OpenListenSocket(std::uint16_t port, UniqueFd& socket, std::uint16_t& bound_port);

}  // namespace quenlow::pipe

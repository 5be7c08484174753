// TCP sockets the tests and benchmarks make by hand on 127.0.0.1: listeners of their own servers,
// and ports held so that nothing answers on them.
#pragma once

#include <cstdint>
#include <optional>

#include "common/unique_fd.h"

namespace quenlow::testing {

struct LoopbackSocket {
  UniqueFd fd;
  std::uint16_t port = 0;
};

// A TCP socket bound to 127.0.0.1 on `port`, or on a free port when 0 (with SO_REUSEADDR, so a
// port a server just left can be taken again). Listening with `backlog`; without one it is bound
// only, which keeps the port from anyone else and refuses every connection to it for as long as
// it is held. Throws std::runtime_error when it cannot.
LoopbackSocket BindLoopback(std::optional<int> backlog, std::uint16_t port = 0);

// A loopback port that was free a moment ago. Another process may take it before it is used:
// where that matters, hold a BindLoopback socket instead.
std::uint16_t FreeLoopbackPort();

}  // namespace quenlow::testing

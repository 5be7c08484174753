// A network namespace of the calling thread's own, set up by `ip` commands (iproute2): programs
// started from this thread, threads it starts afterwards and sockets made on it live there, so a
// test can give this host addresses that are not loopback without touching the machine's own
// network. The thread goes back to its namespace when the object goes. Needs root.
#pragma once

#include <string>
#include <vector>

namespace quenlow::testing {

class ThreadNetworkNamespace {
 public:
  // `setup_commands` run through the shell, in order, inside the new namespace (its loopback is
  // brought up first).
  explicit ThreadNetworkNamespace(const std::vector<std::string>& setup_commands);
  ~ThreadNetworkNamespace();
  ThreadNetworkNamespace(const ThreadNetworkNamespace&) = delete;
  ThreadNetworkNamespace& operator=(const ThreadNetworkNamespace&) = delete;

  // Why the namespace could not be made or set up; empty when it is there.
  const std::string& reason() const { return reason_; }

 private:
  int original_ = -1;
  std::string reason_;
};

}  // namespace quenlow::testing

/*
 * Moves the calling thread into a new network namespace, then runs the set-up commands there. Each
 * failure leaves its text in reason_ instead of throwing, so callers check reason() first. The
 * destructor must run on the same thread, since setns moves the thread that calls it.
 */
#include "tests/support/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quenlow::testing {

ThreadNetworkNamespace::ThreadNetworkNamespace(const std::vector<std::string>& setup_commands) {
  if (geteuid() != 0) {
    reason_ = "making a network namespace needs root";
    return;
  }
  if (access("/usr/sbin/ip", X_OK) != 0 && access("/usr/bin/ip", X_OK) != 0) {
    reason_ = "ip (Debian package iproute2) is not installed";
    return;
  }
  // Kept open as the way back; opened before unshare, after which this path names the new
  // namespace.
  original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (original_ < 0 || unshare(CLONE_NEWNET) != 0) {
    reason_ = "cannot make a network namespace: " + std::string(std::strerror(errno));
    return;
  }
  std::vector<std::string> commands{"ip link set lo up"};
  commands.insert(commands.end(), setup_commands.begin(), setup_commands.end());
  for (const std::string& command : commands) {
    if (std::system((command + " 2>/dev/null").c_str()) != 0) {
      reason_ = "cannot set the namespace up: " + command;
      return;
    }
  }
}

ThreadNetworkNamespace::~ThreadNetworkNamespace() {
  if (original_ >= 0) {
    setns(original_, CLONE_NEWNET);
    close(original_);
  }
}

}  // namespace quenlow::testing

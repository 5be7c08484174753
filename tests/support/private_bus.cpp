/*
 * Runs a dbus-daemon as a child process with a configuration written into the given directory. The
 * constructor only writes that file; Start launches the daemon and probes the socket until a
 * connection succeeds, and Stop ends it. The same object can be started again after Stop, with the
 * same address and log.
 */
#include "tests/support/private_bus.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/text_file.h"

namespace quenlow::testing {
namespace {

bool Accepts(const std::filesystem::path& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure was zeroed and at most its size less one is copied, so the path stays
  // NUL-terminated.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

PrivateBus::PrivateBus(std::filesystem::path directory)
    : directory_(std::move(directory)), socket_(directory_ / "bus.sock") {
  WriteTextFile(
      directory_ / "bus.conf",
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>session</type>\n"
      "  <listen>unix:path=" +
          socket_.string() +
          "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow eavesdrop=\"true\"/>\n"
          "    <allow own=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n");
}

PrivateBus::~PrivateBus() { Stop(); }

bool PrivateBus::Start() {
  // Clears a socket file left by an earlier run; a missing file is no error.
  std::filesystem::remove(socket_);
  // With --nofork the daemon stays our direct child, so Running and Stop act on the daemon itself.
  // Appending keeps the log of earlier starts.
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork",
                               "--config-file=" + (directory_ / "bus.conf").string()},
      EnvironmentChanges{}, ChildStreams{.output = log(), .append = true});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Accepts(socket_)) return true;
    // A daemon that has exited, for example over a bad configuration, ends the wait at once
    // instead of after 20 seconds.
    if (!daemon_->Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void PrivateBus::Stop() {
  // Without a daemon this does nothing, so the destructor may follow an explicit Stop.
  if (daemon_) daemon_->Stop(SIGTERM, std::chrono::seconds(5));
  daemon_.reset();
}

}  // namespace quenlow::testing

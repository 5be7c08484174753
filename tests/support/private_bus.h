// A dbus-daemon of the test's own on a socket in a scratch directory: no service activation, no
// policy beyond "everyone may do everything", gone when the test ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"

namespace quenlow::testing {

class PrivateBus {
 public:
  explicit PrivateBus(std::filesystem::path directory);
  ~PrivateBus();

  // Starts the daemon and waits until its socket accepts connections; false when it did not
  // come up (the reason is in log()).
  bool Start();
  void Stop();
  std::string address() const { return "unix:path=" + socket_.string(); }
  std::filesystem::path log() const { return directory_ / "dbus-daemon.log"; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path socket_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace quenlow::testing

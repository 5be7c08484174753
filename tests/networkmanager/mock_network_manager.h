// Our NetworkManager stand-in (mock_networkmanager.py run by python3-dbusmock) on a private bus.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bus_probe.h"
#include "tests/support/child_process.h"

namespace quenlow::networkmanager::testing {

class MockNetworkManager {
 public:
  MockNetworkManager(std::string bus_address, std::filesystem::path log);
  ~MockNetworkManager();

  // Starts the mock with the template's JSON parameters and waits until it owns its name.
  bool Start(const std::string& parameters);
  void Kill();   // gone at once, as after a crash
  void Pause();  // still on the bus, answering nothing
  void Resume();

  // What the mock saw, one event per line (see the template).
  std::vector<std::string> Log();
  // The stored settings of the profile `id`, one "setting.key=value" per line.
  std::string ProfileSettings(const std::string& id);
  // Whether some line of the log contains `text`.
  bool Logged(const std::string& text);

  BusProbe& probe() { return probe_; }

 private:
  std::string bus_address_;
  std::filesystem::path log_;
  BusProbe probe_;
  std::unique_ptr<::quenlow::testing::ChildProcess> process_;
};

}  // namespace quenlow::networkmanager::testing

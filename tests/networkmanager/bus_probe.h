// The test's own connection to a private bus, for what the tests ask of the bus and of the mock
// directly. Used from the test's thread only.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenlow::networkmanager::testing {

class BusProbe {
 public:
  explicit BusProbe(std::string address);

  // The unique name owning `name`, or nothing.
  std::optional<std::string> NameOwner(const std::string& name);
  // Polls until `name` has an owner (true) or `limit` passes (false).
  bool WaitForName(const std::string& name, std::chrono::milliseconds limit);
  std::vector<std::string> ListNames();
  std::string unique_name();

  sdbus::IConnection& connection();

 private:
  std::string address_;
  std::unique_ptr<sdbus::IConnection> connection_;
};

}  // namespace quenlow::networkmanager::testing

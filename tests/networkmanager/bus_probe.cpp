/*
 * Asks a bus daemon about name ownership over one sd-bus connection that is opened on first use
 * and then shared by the queries, with a five second cap on each method call.
 */
#include "bus_probe.h"

#include <thread>

namespace quenlow::networkmanager::testing {

BusProbe::BusProbe(std::string address) : address_(std::move(address)) {}

sdbus::IConnection& BusProbe::connection() {
  if (!connection_) {
    connection_ = sdbus::createSessionBusConnectionWithAddress(address_);
    connection_->setMethodCallTimeout(std::chrono::seconds(5));
  }
  return *connection_;
}

std::optional<std::string> BusProbe::NameOwner(const std::string& name) {
  try {
    // Connecting happens inside the try, so a bus that is not up yet also reads as "no owner".
    // connection_ then stays null and the next poll from WaitForName tries to connect again.
    auto proxy = sdbus::createProxy(connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus");
    std::string owner;
    proxy->callMethod("GetNameOwner")
        .onInterface("org.freedesktop.DBus")
        .withArguments(name)
        .storeResultsTo(owner);
    return owner;
  } catch (const sdbus::Error&) {
    return std::nullopt;
  }
}

bool BusProbe::WaitForName(const std::string& name, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The limit is checked between tries, so a zero limit returns false without asking.
  while (std::chrono::steady_clock::now() < deadline) {
    if (NameOwner(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::string> BusProbe::ListNames() {
  auto proxy = sdbus::createProxy(connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus");
  std::vector<std::string> names;
  proxy->callMethod("ListNames").onInterface("org.freedesktop.DBus").storeResultsTo(names);
  return names;
}

std::string BusProbe::unique_name() { return connection().getUniqueName(); }

}  // namespace quenlow::networkmanager::testing

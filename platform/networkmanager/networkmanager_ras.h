// The RAS operations on NetworkManager over D-Bus.
//
// Entries are NetworkManager connection profiles of the dial-up kinds (pppoe, gsm, cdma, vpn,
// bluetooth; wired ethernet too when asked for, which is how a test machine without a modem
// dials something real). A dial activates the profile with the caller's user name and
// password; the password reaches NetworkManager only through the backend's own secret agent,
// for that one activation. Notifications run on the backend's notification thread. When
// NetworkManager cannot be reached the operations return RAS error codes and the backend tries
// again on the next call. docs/networkmanager.md has the state and error tables.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ras/backend_provider.h"
#include "platform/ras/ras_api.h"

namespace quenlow::networkmanager {

// Reported when NetworkManager cannot be reached at all: no system bus, or NetworkManager not
// running on it (the RAS number for "cannot load the Remote Access Connection Manager").
inline constexpr std::uint32_t kErrorManagerUnavailable = ras::kErrorRasManagerUnavailable;

struct NetworkManagerOptions {
  // The bus NetworkManager is on; empty: the system bus ($DBUS_SYSTEM_BUS_ADDRESS or the
  // standard socket).
  std::string bus_address{};
  // Also offer wired ethernet profiles as entries.
  bool include_ethernet = false;
  // The longest any single D-Bus call may take.
  std::chrono::milliseconds call_timeout{3000};
  // The longest one operation (a listing, the start of a dial) may keep its caller waiting.
  std::chrono::milliseconds operation_timeout{8000};
  // A dial that reports no state change for this long fails with error 638.
  std::chrono::milliseconds dial_watchdog{90000};
};

// The defaults, with include_ethernet set when QUENLOW_NM_INCLUDE_ETHERNET is "1".
NetworkManagerOptions NetworkManagerOptionsFromEnvironment();

class BusThread;
class DialNotifications;
class NetworkManagerClient;

class NetworkManagerRas final : public ras::RasApi {
 public:
  explicit NetworkManagerRas(NetworkManagerOptions options);
  ~NetworkManagerRas() override;
  NetworkManagerRas(const NetworkManagerRas&) = delete;
  NetworkManagerRas& operator=(const NetworkManagerRas&) = delete;

  std::uint32_t EnumEntries(std::size_t capacity, std::vector<std::u16string>& names) override;
  std::uint32_t EnumConnections(std::size_t capacity,
                                std::vector<ras::ActiveConnection>& connections) override;
  std::uint32_t GetConnectStatus(ras::ConnectionHandle handle, std::uint32_t& state) override;
  std::uint32_t HangUp(ras::ConnectionHandle handle) override;
  std::optional<std::u16string> GetErrorString(std::uint32_t code,
                                               std::size_t capacity_chars) override;
  std::uint32_t Dial(const ras::DialParams& params, ras::DialNotifier notifier,
                     ras::ConnectionHandle& handle) override;

 private:
  // Runs `operation` on the bus thread and waits for its result until the operation's deadline
  // (plus a moment to hand the result over); `on_timeout` when it does not come.
  template <typename Result, typename Operation>
  Result RunBounded(Operation operation, Result on_timeout);

  NetworkManagerOptions options_;
  std::unique_ptr<DialNotifications> notifications_;  // outlives the client that feeds it
  std::unique_ptr<NetworkManagerClient> client_;      // used on the bus thread only
  std::unique_ptr<BusThread> bus_thread_;             // drives client_; stops first
};

std::unique_ptr<ras::RasApi> CreateNetworkManagerRas(
    NetworkManagerOptions options = NetworkManagerOptionsFromEnvironment());

// NetworkManager on the system bus as a backend, with the options from the environment.
struct NetworkManagerProvider {
  static constexpr std::string_view kName = "networkmanager";
  static std::unique_ptr<ras::RasApi> Create(const ras::BackendSetup& setup);
};

}  // namespace quenlow::networkmanager

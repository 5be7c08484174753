// The secret agent the backend registers with NetworkManager: NetworkManager asks it for the
// password of a profile being activated, and it answers from the pending dial's memory only.
// Nothing is saved: SaveSecrets and DeleteSecrets are acknowledged and ignored.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/networkmanager/profile_settings.h"

namespace quenlow::networkmanager {

struct SecretsRequest {
  std::string sender;           // the unique bus name that asked
  std::string connection_path;  // the settings object being activated
  std::string connection_uuid;
  std::string setting;      // the setting whose secrets are wanted ("pppoe", "vpn", ...)
  std::uint32_t flags = 0;  // NMSecretAgentGetSecretsFlags
};

// The secrets, or the D-Bus error name to refuse with.
struct SecretsAnswer {
  std::optional<SettingsDict> secrets;
  std::string error_name;
};

class SecretAgent {
 public:
  using Handler = std::function<SecretsAnswer(const SecretsRequest&)>;

  // Exports the agent object on `connection`; `handler` runs on the thread that dispatches it.
  SecretAgent(sdbus::IConnection& connection, Handler handler);

 private:
  SettingsDict GetSecrets(const SettingsDict& connection, const sdbus::ObjectPath& path,
                          const std::string& setting, std::uint32_t flags);

  Handler handler_;
  std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace quenlow::networkmanager

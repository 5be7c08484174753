// Reading NetworkManager connection profiles (the a{sa{sv}} settings of GetSettings) and making
// the in-memory copy that carries a caller's user name.
#pragma once

#include <sdbus-c++/Types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quenlow::networkmanager {

using SettingsDict = std::map<std::string, std::map<std::string, sdbus::Variant>>;

inline constexpr std::string_view kEthernetType = "802-3-ethernet";
inline constexpr std::string_view kVpnType = "vpn";

struct ProfileSummary {
  std::string id;    // connection.id: the entry name
  std::string uuid;  // connection.uuid
  std::string type;  // connection.type
};

// Nothing when the "connection" setting lacks an id, uuid or type.
std::optional<ProfileSummary> ReadProfileSummary(const SettingsDict& settings);

// The dial-up kinds offered as entries (pppoe, gsm, cdma, vpn, bluetooth), plus wired ethernet
// when `include_ethernet` is set.
bool IsOfferedKind(std::string_view type, bool include_ethernet);

// Where a profile keeps the user name and the password a dial supplies.
struct CredentialSlot {
  std::string setting;   // "pppoe", "gsm", "cdma", "802-1x", "vpn"; empty: takes no credentials
  std::string user_key;  // the key of the user name inside `setting` (for VPN: inside its data)
  bool vpn = false;
  std::string stored_user;
  std::uint32_t password_flags = 0;  // NMSettingSecretFlags of the password
};

CredentialSlot FindCredentialSlot(const SettingsDict& settings, std::string_view type);

// True when activating the stored profile would not use exactly the caller's credentials: the
// user name differs, or the profile keeps its own password (then NetworkManager would never ask
// the agent). An empty caller user name keeps the profile's.
bool NeedsDialCopy(const CredentialSlot& slot, std::string_view user_name);

// The profile to activate instead of the stored one: a new uuid, no autoconnect, the caller's
// user name, and a password that is never saved (so NetworkManager asks the agent for it).
SettingsDict MakeDialCopy(const SettingsDict& settings, const CredentialSlot& slot,
                          std::string_view user_name, std::string_view uuid);

// The GetSecrets answer for `setting`: the password where NetworkManager expects it.
SettingsDict SecretsReply(std::string_view setting, std::string_view password);

// A random (version 4) UUID in its text form.
std::string NewUuid();

}  // namespace quenlow::networkmanager

/*
 * Translates between a profile's settings, a map from setting name to keys and variants, and what
 * a dial needs from them. FindCredentialSlot works out where user name and password belong for the
 * profile's type. NeedsDialCopy uses that slot to decide whether the stored profile can be
 * activated as it is, and MakeDialCopy uses it to write the altered copy. SecretsReply lays the
 * password out for the agent's answer. Nothing here calls the bus or keeps state between calls.
 */
#include "platform/networkmanager/profile_settings.h"

#include <array>
#include <cstdio>
#include <random>

#include "common/secret_buffer.h"
#include "platform/networkmanager/nm_dbus_names.h"

namespace quenlow::networkmanager {
namespace {

using VpnData = std::map<std::string, std::string>;

constexpr std::string_view kConnectionSetting = "connection";
// The same key serves both layouts, but its value is a number in ordinary settings and decimal
// text inside the VPN data map.
constexpr std::string_view kPasswordFlagsKey = "password-flags";

// The value of `key` in `setting` when it holds a `T`.
template <typename T>
std::optional<T> ReadValue(const SettingsDict& settings, std::string_view setting,
                           std::string_view key) {
  const auto group = settings.find(std::string(setting));
  if (group == settings.end()) return std::nullopt;
  const auto value = group->second.find(std::string(key));
  // Reading a variant as the wrong type throws, so the type is checked first and a mismatch counts
  // as a missing value.
  if (value == group->second.end() || !value->second.containsValueOfType<T>()) {
    return std::nullopt;
  }
  return value->second.get<T>();
}

// "2" gives 2 and "12" gives 12; empty text, or text with a character that is no digit, such as
// "0x2", gives 0, which NeedsDialCopy treats as a password the agent is not asked for.
std::uint32_t ParseFlags(const std::string& text) {
  std::uint32_t flags = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    flags = flags * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return flags;
}

CredentialSlot VpnSlot(const SettingsDict& settings) {
  CredentialSlot slot;
  slot.setting = std::string(kVpnType);
  slot.vpn = true;
  const VpnData data = ReadValue<VpnData>(settings, kVpnType, "data").value_or(VpnData{});
  // Plugins name the user differently: pptp and l2tp "user", openvpn "username"; others take
  // the setting's own user-name.
  for (const char* key : {"user", "username"}) {
    // The first key present wins, even with an empty value; a profile holding both is read by
    // "user".
    if (const auto found = data.find(key); found != data.end()) {
      slot.user_key = key;
      slot.stored_user = found->second;
      break;
    }
  }
  // An empty user_key is also the sign for MakeDialCopy to write the name beside the data map
  // instead of into it.
  if (slot.user_key.empty()) {
    slot.stored_user = ReadValue<std::string>(settings, kVpnType, "user-name").value_or("");
  }
  if (const auto flags = data.find(std::string(kPasswordFlagsKey)); flags != data.end()) {
    slot.password_flags = ParseFlags(flags->second);
  }
  return slot;
}

}  // namespace

std::optional<ProfileSummary> ReadProfileSummary(const SettingsDict& settings) {
  auto id = ReadValue<std::string>(settings, kConnectionSetting, "id");
  auto uuid = ReadValue<std::string>(settings, kConnectionSetting, "uuid");
  auto type = ReadValue<std::string>(settings, kConnectionSetting, "type");
  // An empty id is refused like a missing one; uuid and type only have to be present.
  if (!id || !uuid || !type || id->empty()) return std::nullopt;
  return ProfileSummary{std::move(*id), std::move(*uuid), std::move(*type)};
}

bool IsOfferedKind(std::string_view type, bool include_ethernet) {
  if (type == "pppoe" || type == "gsm" || type == "cdma" || type == kVpnType ||
      type == "bluetooth") {
    return true;
  }
  return include_ethernet && type == kEthernetType;
}

// A slot with an empty setting means the profile takes no credentials; NeedsDialCopy and
// MakeDialCopy both test for that.
CredentialSlot FindCredentialSlot(const SettingsDict& settings, std::string_view type) {
  if (type == kVpnType) return VpnSlot(settings);
  std::string setting;
  std::string user_key = "username";
  if (type == "pppoe" || type == "gsm" || type == "cdma") {
    setting = std::string(type);
  } else if (type == "bluetooth") {
    // Dial-up networking over Bluetooth carries a gsm or cdma setting; PAN has no credentials.
    if (settings.contains("gsm")) setting = "gsm";
    // With both settings present cdma wins, being assigned last.
    if (settings.contains("cdma")) setting = "cdma";
  } else if (type == kEthernetType && settings.contains("802-1x")) {
    setting = "802-1x";
    user_key = "identity";
  }
  if (setting.empty()) return {};
  CredentialSlot slot;
  slot.setting = setting;
  slot.user_key = user_key;
  slot.stored_user = ReadValue<std::string>(settings, setting, user_key).value_or("");
  slot.password_flags = ReadValue<std::uint32_t>(settings, setting, kPasswordFlagsKey).value_or(0);
  return slot;
}

// An empty user name means the stored one is kept. Another name forces a copy whatever the flags
// are.
bool NeedsDialCopy(const CredentialSlot& slot, std::string_view user_name) {
  if (slot.setting.empty()) return false;
  if (!user_name.empty() && user_name != slot.stored_user) return true;
  constexpr std::uint32_t kAsksAgent = nm::kSecretAgentOwned | nm::kSecretNotSaved;
  // True when none of the three bits is set. Flags 0 need a copy, since NetworkManager would use
  // its stored password without asking the agent; flags 1, 2 or 4 do not.
  return (slot.password_flags & (kAsksAgent | nm::kSecretNotRequired)) == 0;
}

SettingsDict MakeDialCopy(const SettingsDict& settings, const CredentialSlot& slot,
                          std::string_view user_name, std::string_view uuid) {
  SettingsDict copy = settings;
  auto& connection = copy[std::string(kConnectionSetting)];
  // NetworkManager tells profiles apart by uuid, so the copy needs its own; the id stays the same.
  connection["uuid"] = sdbus::Variant(std::string(uuid));
  connection["autoconnect"] = sdbus::Variant(false);
  if (slot.setting.empty()) return copy;
  const std::string user = user_name.empty() ? slot.stored_user : std::string(user_name);
  auto& group = copy[slot.setting];
  if (slot.vpn) {
    // The map sits inside a variant and cannot be edited in place: it is taken out, changed and
    // wrapped again, which keeps the plugin's other entries.
    VpnData data = ReadValue<VpnData>(settings, kVpnType, "data").value_or(VpnData{});
    if (slot.user_key.empty()) {
      group["user-name"] = sdbus::Variant(user);
    } else {
      data[slot.user_key] = user;
    }
    // Replaces the old flags altogether, as the text "2" here and as a number in the other branch,
    // so that the agent is asked for the password.
    data[std::string(kPasswordFlagsKey)] = std::to_string(nm::kSecretNotSaved);
    group["data"] = sdbus::Variant(data);
    group.erase("secrets");
  } else {
    group[slot.user_key] = sdbus::Variant(user);
    group[std::string(kPasswordFlagsKey)] = sdbus::Variant(nm::kSecretNotSaved);
    // Without a stored password the copy cannot connect with an old one in place of the caller's.
    group.erase("password");
  }
  return copy;
}

SettingsDict SecretsReply(std::string_view setting, std::string_view password) {
  SettingsDict reply;
  // The variant serialises the password into the D-Bus message at once; the plain copies made
  // on the way there are wiped right after.
  std::string plain(password);
  // VPN secrets lie one level deeper, in a "secrets" map inside the setting; for pppoe the
  // password is directly under "pppoe".
  if (setting == kVpnType) {
    VpnData secrets{{"password", plain}};
    reply[std::string(setting)]["secrets"] = sdbus::Variant(secrets);
    Wipe(secrets["password"]);
  } else {
    reply[std::string(setting)]["password"] = sdbus::Variant(plain);
  }
  Wipe(plain);
  return reply;
}

std::string NewUuid() {
  std::random_device random;
  std::array<unsigned char, 16> bytes{};
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random() & 0xFF);
  // Only the high four bits change: 0xAB becomes 0x4B. The next line fixes the top two bits, so
  // 0xFF becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string text;
  char hex[3];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    text += hex;
  }
  return text;
}

}  // namespace quenlow::networkmanager

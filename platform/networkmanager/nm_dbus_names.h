// NetworkManager's D-Bus names and the numbers of its API that this backend reads, as its D-Bus
// API documentation defines them (NetworkManager 1.42).
#pragma once

#include <cstdint>
#include <string_view>

namespace quenlow::networkmanager::nm {

// The well-known bus name. It passes to a new owner with a different unique name when
// NetworkManager restarts, so object paths learnt from the old instance must not be used with the
// new one.
inline constexpr std::string_view kService = "org.freedesktop.NetworkManager";
inline constexpr std::string_view kManagerPath = "/org/freedesktop/NetworkManager";
inline constexpr std::string_view kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
inline constexpr std::string_view kAgentManagerPath =
    "/org/freedesktop/NetworkManager/AgentManager";
// Unlike the paths above, this object is exported by the agent, and NetworkManager calls it there.
inline constexpr std::string_view kSecretAgentPath = "/org/freedesktop/NetworkManager/SecretAgent";
// D-Bus has no empty object path, so NetworkManager uses "/" where there is no object to name.
inline constexpr std::string_view kNoObject = "/";

// Same text as kService but another role: this one names an interface on the manager object, not a
// bus peer.
inline constexpr std::string_view kManagerInterface = "org.freedesktop.NetworkManager";
inline constexpr std::string_view kSettingsInterface = "org.freedesktop.NetworkManager.Settings";
inline constexpr std::string_view kSettingsConnectionInterface =
    "org.freedesktop.NetworkManager.Settings.Connection";
inline constexpr std::string_view kActiveInterface =
    "org.freedesktop.NetworkManager.Connection.Active";
inline constexpr std::string_view kVpnConnectionInterface =
    "org.freedesktop.NetworkManager.VPN.Connection";
inline constexpr std::string_view kDeviceInterface = "org.freedesktop.NetworkManager.Device";
inline constexpr std::string_view kAgentManagerInterface =
    "org.freedesktop.NetworkManager.AgentManager";
inline constexpr std::string_view kSecretAgentInterface =
    "org.freedesktop.NetworkManager.SecretAgent";
inline constexpr std::string_view kPropertiesInterface = "org.freedesktop.DBus.Properties";

// The message bus itself, which announces changes of name ownership; it answers even while
// NetworkManager is not running.
inline constexpr std::string_view kBusService = "org.freedesktop.DBus";
inline constexpr std::string_view kBusPath = "/org/freedesktop/DBus";
inline constexpr std::string_view kBusInterface = "org.freedesktop.DBus";

// The errors a secret agent answers with.
inline constexpr std::string_view kAgentErrorNoSecrets =
    "org.freedesktop.NetworkManager.SecretAgent.NoSecrets";
inline constexpr std::string_view kAgentErrorUserCanceled =
    "org.freedesktop.NetworkManager.SecretAgent.UserCanceled";
inline constexpr std::string_view kAgentErrorPermissionDenied =
    "org.freedesktop.NetworkManager.SecretAgent.PermissionDenied";

// NMActiveConnectionState
enum ActiveState : std::uint32_t {
  // These enums are unscoped over uint32, so a number read from D-Bus compares without a cast.
  // Values not listed here can arrive as well, for example 3.
  kActiveActivating = 1,
  kActiveActivated = 2,
  kActiveDeactivated = 4,
};

// NMDeviceState (the states an activation walks through)
enum DeviceState : std::uint32_t {
  kDevicePrepare = 40,
  kDeviceConfig = 50,
  // An activation can step back from here to an earlier state once secrets have arrived, so a
  // falling number is not a failure in itself.
  kDeviceNeedAuth = 60,
  kDeviceIpConfig = 70,
  kDeviceIpCheck = 80,
  kDeviceSecondaries = 90,
  kDeviceActivated = 100,
  // Higher than kDeviceActivated: a test such as state >= 100 would take a failure for success.
  kDeviceFailed = 120,
};

// NMVpnConnectionState
enum VpnState : std::uint32_t {
  // VPN states have their own numbering: 2 asks for authentication here but means activated in
  // ActiveState, so a number must be read against the enum of the signal that brought it.
  kVpnPrepare = 1,
  kVpnNeedAuth = 2,
  kVpnConnect = 3,
  kVpnIpConfigGet = 4,
  kVpnActivated = 5,
  kVpnFailed = 6,
  kVpnDisconnected = 7,
};

// NMDeviceStateReason: those the error mapping names; every other reason maps to 651
enum DeviceReason : std::uint32_t {
  kDeviceReasonIpConfigUnavailable = 5,
  kDeviceReasonIpConfigExpired = 6,
  // Numbered separately from ActiveReason, where missing secrets are 9 and 7 is a service start
  // timeout.
  kDeviceReasonNoSecrets = 7,
  kDeviceReasonSupplicantDisconnect = 8,
  kDeviceReasonPppStartFailed = 12,
  kDeviceReasonPppDisconnect = 13,
  kDeviceReasonPppFailed = 14,
  kDeviceReasonDhcpStartFailed = 15,
  kDeviceReasonDhcpError = 16,
  kDeviceReasonDhcpFailed = 17,
  kDeviceReasonModemBusy = 23,
  kDeviceReasonModemNoDialTone = 24,
  kDeviceReasonModemNoCarrier = 25,
  kDeviceReasonModemDialTimeout = 26,
  kDeviceReasonFirmwareMissing = 35,
  kDeviceReasonRemoved = 36,
  kDeviceReasonConnectionRemoved = 38,
  kDeviceReasonUserRequested = 39,
  kDeviceReasonCarrier = 40,
  kDeviceReasonModemNotFound = 43,
  kDeviceReasonModemManagerUnavailable = 52,
  kDeviceReasonNewActivation = 60,
  kDeviceReasonIpMethodUnsupported = 65,
};

// NMActiveConnectionStateReason (also the reason of VPN state changes): those the mapping names
enum ActiveReason : std::uint32_t {
  kActiveReasonUnknown = 0,
  kActiveReasonNone = 1,
  kActiveReasonUserDisconnected = 2,
  kActiveReasonDeviceDisconnected = 3,
  kActiveReasonIpConfigInvalid = 5,
  kActiveReasonConnectTimeout = 6,
  kActiveReasonServiceStartTimeout = 7,
  kActiveReasonNoSecrets = 9,
  kActiveReasonLoginFailed = 10,
  kActiveReasonConnectionRemoved = 11,
  kActiveReasonDeviceRemoved = 14,
};

// NMSecretAgentGetSecretsFlags
inline constexpr std::uint32_t kGetSecretsRequestNew = 0x2;

// NMSettingSecretFlags
inline constexpr std::uint32_t kSecretAgentOwned = 0x1;
// The secret flags are bits and may be combined; 0x3 is both agent-owned and not saved. Test them
// with a mask, not for equality.
inline constexpr std::uint32_t kSecretNotSaved = 0x2;
inline constexpr std::uint32_t kSecretNotRequired = 0x4;

// NMSettingsAddConnection2Flags and NMSettingsUpdate2Flags
inline constexpr std::uint32_t kAddConnectionInMemory = 0x2;
// Keeps a newly added profile from connecting by itself before it is activated by hand. Together
// with kAddConnectionInMemory the flags are 0x22.
inline constexpr std::uint32_t kAddConnectionBlockAutoconnect = 0x20;
inline constexpr std::uint32_t kUpdateInMemory = 0x2;
// A volatile profile is deleted when it deactivates, and at once if it is not active, so this flag
// belongs after the activation has begun.
inline constexpr std::uint32_t kUpdateVolatile = 0x10;

}  // namespace quenlow::networkmanager::nm

// The remote-access operations the service needs, behind one interface so that the phonebook
// simulator and the NetworkManager backend can serve them. Error codes are the usual RAS
// numbers; texts are our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/secret_buffer.h"

namespace quenlow::ras {

using ConnectionHandle = std::uint64_t;
inline constexpr ConnectionHandle kNoConnection = 0;

// Capacities of the buffers the service lists into; more than this gives kErrorBufferTooSmall.
inline constexpr std::size_t kEntryCapacity = 20;
inline constexpr std::size_t kConnectionCapacity = 10;

// The longest entry name a RAS entry-name record holds, in UTF-16 characters (its terminator not
// counted). Backends never list a longer name, and the shared-connection value has room for it.
inline constexpr std::size_t kMaxEntryNameChars = 256;

// Whether the control channel can carry `name` (an entry's or the shared connection's) both
// ways: a NUL ends a message, a TAB separates a request's fields, CR and LF separate the lines
// of the entry list. The service lists only such names and dials or reports only such names, so
// that the listing and the requests agree; other control characters (BEL, DEL, C1) travel as
// they are. Names that fail come from a damaged machine hive or a profile name NetworkManager
// allows.
constexpr bool ChannelCanCarryName(std::u16string_view name) {
  for (const char16_t c : name) {
    if (c == u'\0' || c == u'\t' || c == u'\n' || c == u'\r') return false;
  }
  return true;
}

// Whether `name` holds a control character (C0, DEL or C1). quenlow-admin share set refuses such
// a name: what an administrator records should be plain text, whatever the channel could carry.
constexpr bool HasControlCharacter(std::u16string_view name) {
  for (const char16_t c : name) {
    if (c < u' ' || (c >= u'\x7F' && c < u'\xA0')) return true;
  }
  return false;
}

// Connection states that the service tells apart; every other state is "still dialing".
inline constexpr std::uint32_t kStateAuthenticate = 5;
inline constexpr std::uint32_t kStateConnected = 0x2000;
inline constexpr std::uint32_t kStateDisconnected = 0x2001;

// The message code our backends pass to a DialNotifier (the number RAS uses for its dial event).
inline constexpr std::uint32_t kDialEventMessage = 0xCCCD;

// RAS error codes used by the backends (the numbers Windows uses).
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorPortAlreadyOpen = 602;
inline constexpr std::uint32_t kErrorBufferTooSmall = 603;
inline constexpr std::uint32_t kErrorDeviceDoesNotExist = 608;
inline constexpr std::uint32_t kErrorCannotOpenPhonebook = 621;
inline constexpr std::uint32_t kErrorCannotLoadPhonebook = 622;
inline constexpr std::uint32_t kErrorCannotFindPhonebookEntry = 623;
inline constexpr std::uint32_t kErrorPortDisconnected = 628;
inline constexpr std::uint32_t kErrorRemoteDisconnection = 629;
inline constexpr std::uint32_t kErrorHardwareFailure = 630;
inline constexpr std::uint32_t kErrorUserDisconnection = 631;
inline constexpr std::uint32_t kErrorPortNotAvailable = 633;
inline constexpr std::uint32_t kErrorNoResponses = 638;
inline constexpr std::uint32_t kErrorFromDevice = 651;
inline constexpr std::uint32_t kErrorLineBusy = 676;
inline constexpr std::uint32_t kErrorNoAnswer = 678;
inline constexpr std::uint32_t kErrorNoCarrier = 679;
inline constexpr std::uint32_t kErrorNoDialtone = 680;
inline constexpr std::uint32_t kErrorAuthenticationFailure = 691;
inline constexpr std::uint32_t kErrorRasManagerUnavailable = 711;
inline constexpr std::uint32_t kErrorPppNoProtocolsConfigured = 720;

struct ActiveConnection {
  ConnectionHandle handle = kNoConnection;
  std::u16string entry_name;
};

// What a dial needs: the entry and the caller's credentials. The number dialled, callback and
// domain come from the entry itself in both backends, never from the caller.
struct DialParams {
  std::u16string entry_name;
  std::u16string user_name;
  SecretU16String password;  // out of core dumps, wiped when the dial's parameters go
};

// Called on a thread the backend owns: once for every state change, and once with a non-zero
// error code when the dial fails. The message code is informational only.
using DialNotifier =
    std::function<void(std::uint32_t message, std::uint32_t state, std::uint32_t error)>;

class RasApi {
 public:
  virtual ~RasApi() = default;

  // Fills `names` in the phonebook's order and returns 0, or returns a RAS error code
  // (kErrorBufferTooSmall when there are more than `capacity` entries).
  virtual std::uint32_t EnumEntries(std::size_t capacity, std::vector<std::u16string>& names) = 0;

  // The connections that are up or coming up, in a stable order; kErrorBufferTooSmall when
  // there are more than `capacity`.
  virtual std::uint32_t EnumConnections(std::size_t capacity,
                                        std::vector<ActiveConnection>& connections) = 0;

  // The state of one connection; kErrorInvalidHandle for a handle that is not (or no longer) known.
  virtual std::uint32_t GetConnectStatus(ConnectionHandle handle, std::uint32_t& state) = 0;

  // Ends the connection (or the dial in progress) and forgets the handle. After it returns no
  // further notification of that dial is delivered.
  virtual std::uint32_t HangUp(ConnectionHandle handle) = 0;

  // The text for a RAS error code, or nothing when there is none or it does not fit
  // `capacity_chars` characters including its terminator.
  virtual std::optional<std::u16string> GetErrorString(std::uint32_t code,
                                                       std::size_t capacity_chars) = 0;

  // Starts an asynchronous dial. Returns 0 when the dial runs (notifications follow), or the
  // error code when it could not start. `handle` receives the new connection's handle as soon as
  // the backend has one, even when it then returns an error; the caller hangs such a handle up.
  virtual std::uint32_t Dial(const DialParams& params, DialNotifier notifier,
                             ConnectionHandle& handle) = 0;
};

}  // namespace quenlow::ras

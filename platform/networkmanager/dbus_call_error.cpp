/*
 * Sorts D-Bus error names in two steps: first into a broad CallFailure, then into a RAS error
 * code. The second step looks at the name again only when the first did not settle the code. Both
 * are plain string comparisons without state.
 */
#include "platform/networkmanager/dbus_call_error.h"

#include "platform/ras/ras_api.h"

namespace quenlow::networkmanager {

CallFailure ClassifyCallError(std::string_view name) {
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
      name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
    return CallFailure::kManagerAbsent;
  }
  // Has to stay ahead of the "System.Error." prefix test below, which would otherwise turn
  // System.Error.ETIMEDOUT into a lost bus.
  if (name == "org.freedesktop.DBus.Error.Timeout" ||
      name == "org.freedesktop.DBus.Error.TimedOut" ||
      name == "org.freedesktop.DBus.Error.NoReply" || name == "System.Error.ETIMEDOUT") {
    return CallFailure::kTimedOut;
  }
  if (name == "org.freedesktop.DBus.Error.UnknownObject" ||
      name == "org.freedesktop.DBus.Error.UnknownMethod" ||
      name == "org.freedesktop.DBus.Error.UnknownInterface") {
    return CallFailure::kObjectGone;
  }
  // Errors sd-bus raises locally (errno names, a closed or refused socket, a failed handshake)
  // mean that our side of the bus is unusable.
  if (name.starts_with("System.Error.") || name == "org.freedesktop.DBus.Error.Disconnected" ||
      name == "org.freedesktop.DBus.Error.NoServer" ||
      name == "org.freedesktop.DBus.Error.FileNotFound" ||
      name == "org.freedesktop.DBus.Error.AuthFailed" ||
      name == "org.freedesktop.DBus.Error.BadAddress" ||
      name == "org.freedesktop.DBus.Error.NoNetwork") {
    return CallFailure::kBusLost;
  }
  // Any name not listed above ends here, NetworkManager's own errors among them.
  return CallFailure::kRefused;
}

std::uint32_t RasErrorForCallError(std::string_view name) {
  switch (ClassifyCallError(name)) {
    case CallFailure::kManagerAbsent:
    case CallFailure::kBusLost:
      return kErrorManagerUnavailable;
    case CallFailure::kTimedOut:
      return ras::kErrorNoResponses;
    // These two do not fix the code yet. For example, org.freedesktop.NetworkManager.UnknownDevice
    // is classed as kRefused and becomes kErrorDeviceDoesNotExist below, while the kObjectGone
    // names match none of the tests and get kErrorFromDevice.
    case CallFailure::kObjectGone:
    case CallFailure::kRefused:
      break;
  }
  if (name == "org.freedesktop.NetworkManager.UnknownConnection") {
    return ras::kErrorCannotFindPhonebookEntry;
  }
  if (name == "org.freedesktop.NetworkManager.ConnectionNotAvailable" ||
      name == "org.freedesktop.NetworkManager.UnknownDevice") {
    return ras::kErrorDeviceDoesNotExist;
  }
  if (name == "org.freedesktop.NetworkManager.PermissionDenied" ||
      name == "org.freedesktop.NetworkManager.Settings.PermissionDenied") {
    return ras::kErrorPortNotAvailable;
  }
  return ras::kErrorFromDevice;
}

}  // namespace quenlow::networkmanager

// What a failed D-Bus call means for the caller: which RAS error code to report, and whether the
// bus connection itself is gone (then it is dropped and opened again on the next operation).
#pragma once

#include <cstdint>
#include <string_view>

namespace quenlow::networkmanager {

// Reported when NetworkManager cannot be reached at all: no system bus, or NetworkManager not
// running on it (the RAS code for "cannot load the Remote Access Connection Manager service").
inline constexpr std::uint32_t kErrorManagerUnavailable = 711;

enum class CallFailure {
  kManagerAbsent,  // NetworkManager has no name on the bus
  kTimedOut,       // no answer within the time-out
  kBusLost,        // our connection to the bus is broken or could not be opened
  kObjectGone,     // the object called no longer exists
  kRefused,        // NetworkManager answered with an error
};

CallFailure ClassifyCallError(std::string_view error_name);

// The RAS error code for a failed call named `error_name`.
std::uint32_t RasErrorForCallError(std::string_view error_name);

}  // namespace quenlow::networkmanager

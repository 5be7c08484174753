// What a failed D-Bus call means for the caller: which RAS error code to report, and whether the
// bus connection itself is gone (then it is dropped and opened again on the next operation).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/networkmanager/networkmanager_ras.h"

namespace quenlow::networkmanager {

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

// The entry the gateway shares with its LAN, as recorded in the machine hive.
#pragma once

#include <string>

#include "common/error.h"

namespace quenlow::service {

// The shared entry's name, or empty when none is recorded: no hive, no key or value, or a value
// that is not binary (the value is read by DecodeSharedConnection, shared_connection_value.h).
// A hive that is there but cannot be read (no permission, damaged) is the error returned; it too
// means "nothing shared", and the caller tells the administrator why.
Result<std::u16string> ReadSharedConnectionName();

// ReadSharedConnectionName, with a hive that cannot be read taken as nothing shared.
std::u16string GetSharedConnectionName();

}  // namespace quenlow::service

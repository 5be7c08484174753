// The entry the gateway shares with its LAN, as recorded in the machine hive.
#pragma once

#include <string>

namespace quenlow::service {

// The shared entry's name, or empty when none is recorded or the record cannot be read: a
// missing key or value, a value that is not binary, or a damaged hive all mean "nothing
// shared". The value is read by DecodeSharedConnection (shared_connection_value.h).
std::u16string GetSharedConnectionName();

}  // namespace quenlow::service

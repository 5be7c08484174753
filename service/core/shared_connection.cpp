/*
 * Looks up the shared connection's name in the machine hive and separates "nothing is shared", an
 * empty name, from a hive that could not be read, an error. The second function drops that
 * distinction for callers that need only a name.
 */
#include "service/core/shared_connection.h"

#include <cstdint>
#include <vector>

#include "platform/registry/registry.h"
#include "service/core/shared_connection_value.h"

namespace quenlow::service {

Result<std::u16string> ReadSharedConnectionName() {
  registry::RegistryKey key;
  if (const Status opened = registry::RegistryKey::Open(registry::Root::kLocalMachine,
                                                        kSharedAccessKey, /*create=*/false, key);
      !opened.ok()) {
    // No hive yet, or no key in it: nothing was ever shared.
    if (opened.code() == ErrorCode::kKeyNotFound) return std::u16string();
    return opened.error();
  }
  std::vector<std::uint8_t> bytes;
  const Status read = key.ReadBinary(kSharedConnectionValueName, bytes);
  if (!read.ok()) {
    const ErrorCode code = read.code();
    // A value of another type counts as no shared connection, just like a missing one; other
    // failures go to the caller.
    if (code == ErrorCode::kValueNotFound || code == ErrorCode::kValueNotBinary) {
      return std::u16string();
    }
    return read.error();
  }
  return DecodeSharedConnection(bytes);
}

// An empty result may also mean the read failed; call ReadSharedConnectionName to tell the two
// apart.
std::u16string GetSharedConnectionName() {
  Result<std::u16string> name = ReadSharedConnectionName();
  return name.ok() ? std::move(*name) : std::u16string();
}

}  // namespace quenlow::service

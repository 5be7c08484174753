#include "service/core/shared_connection.h"

#include <cstdint>
#include <vector>

#include "platform/registry/registry.h"
#include "service/core/shared_connection_value.h"

namespace quenlow::service {

std::u16string GetSharedConnectionName() {
  registry::RegistryKey key;
  if (!registry::RegistryKey::Open(registry::Root::kLocalMachine, kSharedAccessKey,
                                   /*create=*/false, key)
           .ok()) {
    return {};
  }
  std::vector<std::uint8_t> bytes;
  if (!key.ReadBinary(kSharedConnectionValueName, bytes).ok()) return {};
  return DecodeSharedConnection(bytes);
}

}  // namespace quenlow::service

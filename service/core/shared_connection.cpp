#include "service/core/shared_connection.h"

#include "platform/registry/registry.h"

namespace quenlow::service {
namespace {
constexpr std::size_t kNameOffset = 12;
constexpr std::size_t kMaxNameChars = 256;
}  // namespace

std::u16string SharedNameFromValue(const std::vector<std::uint8_t>& value_bytes) {
  std::u16string name;
  if (value_bytes.size() <= kNameOffset || value_bytes.size() > kSharedConnectionMaxBytes) {
    return name;
  }
  for (std::size_t pos = kNameOffset; pos + 1 < value_bytes.size() && name.size() < kMaxNameChars;
       pos += 2) {
    const auto unit = static_cast<char16_t>(value_bytes[pos] | (value_bytes[pos + 1] << 8));
    if (unit == u'\0') break;
    name.push_back(unit);
  }
  return name;
}

std::u16string GetSharedConnectionName() {
  registry::RegistryKey key;
  if (!registry::RegistryKey::Open(registry::Root::kLocalMachine, kSharedAccessKey,
                                   /*create=*/false, key)
           .ok()) {
    return {};
  }
  // A missing value, another type or a damaged hive all mean "nothing shared".
  std::vector<std::uint8_t> bytes;
  if (!key.ReadBinary(kSharedConnectionValue, bytes).ok()) return {};
  return SharedNameFromValue(bytes);
}

}  // namespace quenlow::service

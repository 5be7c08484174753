// The entry the gateway shares with its LAN, as recorded in the machine hive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenlow::service {

inline constexpr const char* kSharedAccessKey =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters";
inline constexpr const char* kSharedConnectionValue = "SharedConnection";
inline constexpr std::size_t kSharedConnectionMaxBytes = 1056;

// The shared entry's name, or empty when none is recorded or the record cannot be read.
// The value is binary: a 32-bit size, a 32-bit LAN flag, then an entry-name record whose
// UTF-16LE name starts at byte 12 and ends at its terminator, the value's end or 256 characters.
std::u16string GetSharedConnectionName();

// The same rule applied to the raw value bytes (for tools and tests).
std::u16string SharedNameFromValue(const std::vector<std::uint8_t>& value_bytes);

}  // namespace quenlow::service

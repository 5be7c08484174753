// The machine hive value that names the shared connection, written by quenlow-admin and read by
// the service: HKLM\SYSTEM\CurrentControlSet\Services\SharedAccess\Parameters "SharedConnection",
// binary.
//
// Layout (little-endian, 1056 bytes as Windows writes it): a 32-bit total size, a 32-bit
// LAN-connection flag, then an entry-name record: its own 32-bit size (1048), the entry name in
// UTF-16 from byte offset 12 (257 characters with the terminator), a 32-bit flags field at 528
// and an empty phonebook path at 532.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::service {

inline constexpr const char* kSharedAccessKey =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters";
inline constexpr const char* kSharedConnectionValueName = "SharedConnection";

inline constexpr std::size_t kSharedConnectionValueSize = 1056;
inline constexpr std::size_t kSharedNameOffset = 12;

// The value for `entry_name`; nothing when the name is empty, longer than
// ras::kMaxEntryNameChars or holds a control character (ras::HasControlCharacter: an
// administrator records plain text, stricter than what the channel carries).
std::optional<std::vector<std::uint8_t>> EncodeSharedConnection(std::u16string_view entry_name);

// The shared entry name as the service reads it: the UTF-16 text from offset 12 up to its
// terminator, the end of the value or ras::kMaxEntryNameChars characters; empty for a value of
// at most 12 bytes or of more than 1056.
std::u16string DecodeSharedConnection(const std::vector<std::uint8_t>& value);

}  // namespace quenlow::service

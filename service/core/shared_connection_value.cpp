/*
 * Converts between an entry name and the binary value that records it. The encoder refuses a name
 * it cannot store whole, while the decoder accepts a shorter value and stops reading at its end.
 */
#include "service/core/shared_connection_value.h"

#include "platform/ras/ras_api.h"

namespace quenlow::service {
namespace {

constexpr std::size_t kEntryRecordOffset = 8;
constexpr std::uint32_t kEntryRecordSize = 1048;
// The name field ends at 12 + 2 * 257 = 526; two bytes of padding bring the flags to 528.
constexpr std::size_t kEntryFlagsOffset = kEntryRecordOffset + 520;
constexpr std::uint32_t kEntryForAllUsers = 1;

// Lowest byte first whatever the host's byte order: 1056 (0x420) is stored as 20 04 00 00. The
// caller guarantees that four bytes exist from `offset`.
void PutUint32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EncodeSharedConnection(std::u16string_view entry_name) {
  if (entry_name.empty() || entry_name.size() > ras::kMaxEntryNameChars ||
      ras::HasControlCharacter(entry_name)) {
    return std::nullopt;
  }
  // The zero fill supplies the name's terminator and the empty phonebook path, which no later line
  // writes.
  std::vector<std::uint8_t> bytes(kSharedConnectionValueSize, 0);
  PutUint32(bytes, 0, kSharedConnectionValueSize);
  PutUint32(bytes, 4, 0);  // not a LAN connection: a phonebook entry
  PutUint32(bytes, kEntryRecordOffset, kEntryRecordSize);
  for (std::size_t i = 0; i < entry_name.size(); ++i) {
    bytes[kSharedNameOffset + 2 * i] = static_cast<std::uint8_t>(entry_name[i] & 0xFF);
    bytes[kSharedNameOffset + 2 * i + 1] = static_cast<std::uint8_t>(entry_name[i] >> 8);
  }
  PutUint32(bytes, kEntryFlagsOffset, kEntryForAllUsers);
  return bytes;
}

std::u16string DecodeSharedConnection(const std::vector<std::uint8_t>& value) {
  std::u16string name;
  if (value.size() <= kSharedNameOffset || value.size() > kSharedConnectionValueSize) return name;
  // Testing pos + 1 keeps an odd last byte from being read as half a character: a 15-byte value
  // yields only the pair at 12 and 13.
  for (std::size_t pos = kSharedNameOffset;
       pos + 1 < value.size() && name.size() < ras::kMaxEntryNameChars; pos += 2) {
    const auto c = static_cast<char16_t>(value[pos] | (value[pos + 1] << 8));
    if (c == u'\0') break;
    name.push_back(c);
  }
  return name;
}

}  // namespace quenlow::service

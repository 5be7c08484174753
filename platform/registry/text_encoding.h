// UTF-8 <-> UTF-16LE conversion for the hive files. Done here rather than with
// iconv because an expandable string must convert without loss or be kept as raw bytes, and
// only a strict converter can tell the two apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace quenlow::registry {

// UTF-16LE code units of valid UTF-8 text, without a terminator.
std::vector<std::uint8_t> Utf8ToUtf16Le(std::string_view utf8);

// UTF-8 text of UTF-16LE bytes; nothing when the byte count is odd or a surrogate is unpaired.
std::optional<std::string> Utf16LeToUtf8(const std::uint8_t* bytes, std::size_t count);

}  // namespace quenlow::registry

// Our own Japanese texts for the RAS error codes the backends report. Each says what happened
// and, where the user can do something about it, what to do. Every text stays well below the
// 255 bytes a dial-stream message may carry once converted to CP932.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quenlow::ras {

// The text for `code`, or nothing for a code outside our table (the caller then shows the number).
std::optional<std::u16string> RasErrorText(std::uint32_t code);

// RasApi::GetErrorString of every backend: the text for `code` when there is one and it fits
// `capacity_chars` characters with its terminator, else nothing.
std::optional<std::u16string> RasErrorTextWithin(std::uint32_t code, std::size_t capacity_chars);

}  // namespace quenlow::ras

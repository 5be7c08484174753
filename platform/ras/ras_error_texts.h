// Our own Japanese texts for the RAS error codes the backends report. Each says what happened
// and, where the user can do something about it, what to do. Every text stays well below the
// 255 bytes a dial-stream message may carry once converted to CP932.
//
// A status reply can carry one of these texts (when the connections cannot be listed), and the
// clients count a status as "connected" when it holds 接続 and not 他 (IsConnectedStatus). So no
// text here says 接続: the words are 回線, ダイヤル and つなぐ instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenlow::ras {

// The text for `code`, or nothing for a code outside our table (the caller then shows the number).
std::optional<std::u16string> RasErrorText(std::uint32_t code);

// Every code the table has a text for, in table order.
std::vector<std::uint32_t> RasErrorTextCodes();

// RasApi::GetErrorString of every backend: the text for `code` when there is one and it fits
// `capacity_chars` characters with its terminator, else nothing.
std::optional<std::u16string> RasErrorTextWithin(std::uint32_t code, std::size_t capacity_chars);

}  // namespace quenlow::ras

// Splitting a request message into its fields, and the rules by which clients read replies.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/protocol_texts.h"

namespace quenlow {

// Field 0 is the command, fields 1 to 3 its arguments; missing fields are empty.
struct RequestFields {
  std::array<std::string, protocol::kRequestFieldCount> field;

  const std::string& command() const { return field[0]; }
  const std::string& argument(std::size_t n) const { return field[n]; }
};

// `message` is the bytes received; the text ends at the first NUL among them, or at their end.
// TABs separate fields; a TAB that would open a fifth field ends the parse.
RequestFields ParseRequest(std::string_view message);

// The text of a received message: its bytes up to the first NUL.
std::string_view MessageText(std::string_view message);

// A status text counts as connected when its bytes hold "接続" and not "他" (a byte search).
bool IsConnectedStatus(std::string_view status_cp932);

// The end of a dial stream is a message equal, byte for byte, to one of the two final replies.
enum class DialStreamMessage { kNotification, kFinalConnected, kFinalFailed };
DialStreamMessage ClassifyDialStreamMessage(std::string_view text_cp932);

}  // namespace quenlow

#include "common/request.h"

#include <algorithm>

namespace quenlow {

std::string_view MessageText(std::string_view message) {
  const std::size_t nul = message.find('\0');
  return nul == std::string_view::npos ? message : message.substr(0, nul);
}

RequestFields ParseRequest(std::string_view message) {
  RequestFields fields;
  const std::string_view text = MessageText(message);
  // A field may carry a password: each gets its room at once, so that growing never leaves a
  // copy behind in memory given back (the caller wipes the fields, not what they outgrew).
  for (std::string& field : fields.field) {
    field.reserve(std::min(text.size(), protocol::kMaxFieldChars));
  }
  std::size_t index = 0;
  for (const char byte : text) {
    if (byte == '\t') {
      if (++index == fields.field.size()) break;
      continue;
    }
    // A request that respects the size limit cannot overflow a field; longer input (a caller
    // that skipped the limit) is cut rather than allowed to grow without bound.
    if (fields.field[index].size() < protocol::kMaxFieldChars) fields.field[index].push_back(byte);
  }
  return fields;
}

bool IsConnectedStatus(std::string_view status_cp932) {
  return status_cp932.find(protocol::kConnectedMarker.cp932) != std::string_view::npos &&
         status_cp932.find(protocol::kOtherMarker.cp932) == std::string_view::npos;
}

DialStreamMessage ClassifyDialStreamMessage(std::string_view text_cp932) {
  if (text_cp932 == protocol::kReplyConnected.cp932) return DialStreamMessage::kFinalConnected;
  if (text_cp932 == protocol::kReplyFailed.cp932) return DialStreamMessage::kFinalFailed;
  return DialStreamMessage::kNotification;
}

}  // namespace quenlow

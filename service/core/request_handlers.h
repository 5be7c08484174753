// Turning one request into one reply: the dispatcher and the command handlers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/protocol_texts.h"
#include "common/request.h"
#include "common/secret_buffer.h"
#include "service/core/listener_state.h"

namespace quenlow::service {

// A request's fields, parsed, and wiped when this goes however the exchange ends: a request may
// carry a password.
class ParsedRequest {
 public:
  explicit ParsedRequest(std::string_view request) : fields(ParseRequest(request)) {}
  ~ParsedRequest();
  ParsedRequest(const ParsedRequest&) = delete;
  ParsedRequest& operator=(const ParsedRequest&) = delete;

  RequestFields fields;
};

// Parses `request` (the bytes received) and runs the matching handler; the reply is left in
// state.ReplyBuffer. A dial streams its notifications to state.sink before returning. The parsed
// fields are wiped afterwards; `request` itself is the caller's to wipe.
void DispatchRequest(ListenerState& state, std::string_view request);
// The same for a request already parsed. A dial's password field is wiped as soon as it is held
// as a secret, before the dial starts.
void DispatchRequest(ListenerState& state, RequestFields& fields);

void HandleQueryEntry(ListenerState& state);
void HandleHungupEntry(ListenerState& state);
void HandleAbortEntry(ListenerState& state);
void HandleStatusEntry(ListenerState& state, std::string_view entry_name_cp932);
void HandleDialEntry(ListenerState& state, std::string_view entry_name_cp932,
                     std::string_view user_name_cp932, SecretU16String password);

// The RAS notification routine: one message per state change, the outcome on the last. Runs on
// the backend's thread and never throws: a text that cannot be made (no memory, no converter)
// becomes "エラー N" or nothing, and the outcome is recorded all the same, so the listener's wait
// always ends.
void DialNotify(ListenerState& state, std::uint64_t generation, std::uint32_t message,
                std::uint32_t connection_state, std::uint32_t error);

// The fixed text for a connection state; unknown states get the catch-all text.
const protocol::ProtocolText& DialStateText(std::uint32_t connection_state);

// The RAS text for `code` (looked up with room for `capacity_chars` characters), or
// "エラー %d" when there is none; CP932.
std::string RasErrorTextCp932(ras::RasApi& ras, std::uint32_t code, std::size_t capacity_chars);

inline constexpr std::chrono::milliseconds kHangUpSettleTime{3000};

}  // namespace quenlow::service

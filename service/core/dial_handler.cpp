#include "common/bounded_format.h"
#include "common/codepage.h"
#include "service/core/request_handlers.h"

namespace quenlow::service {
namespace {

// Room for error texts, in characters including the terminator.
constexpr std::size_t kStartErrorTextChars = 256;
constexpr std::size_t kNotifyErrorTextChars = 512;

// Every message of the dial stream must fit the client's 256-byte read with its NUL.
constexpr std::size_t kMaxStreamTextBytes = protocol::kDialStreamReadBytes - 1;

std::string FitDialStream(std::string_view text_cp932) {
  return TruncateCp932(text_cp932, kMaxStreamTextBytes);
}

void WriteToClient(ListenerState& state, std::string_view text_cp932) {
  // A client that went away does not stop the dial; the write just fails.
  if (state.sink != nullptr) state.sink->WriteMessage(text_cp932);
}

}  // namespace

const protocol::ProtocolText& DialStateText(std::uint32_t connection_state) {
  for (const protocol::DialStateRow& row : protocol::kDialStateTexts) {
    if (row.state == connection_state) return row.text;
  }
  return protocol::kUnknownDialState;
}

void HandleDialEntry(ListenerState& state, std::string_view entry_name_cp932,
                     std::string_view user_name_cp932, std::string_view password_cp932) {
  ras::DialParams params;
  params.entry_name = codepage::Cp932ToUtf16(entry_name_cp932);
  params.user_name = codepage::Cp932ToUtf16(user_name_cp932);
  params.password = codepage::Cp932ToUtf16(password_cp932);

  const std::uint64_t generation = state.dial.Reset();
  // A connection remembered from before is forgotten, not hung up.
  state.CurrentConnection = ras::kNoConnection;

  ListenerState* listener = &state;
  ras::ConnectionHandle handle = ras::kNoConnection;
  const std::uint32_t result = state.ras.Dial(
      params,
      [listener, generation](std::uint32_t message, std::uint32_t connection_state,
                             std::uint32_t error) {
        DialNotify(*listener, generation, message, connection_state, error);
      },
      handle);
  state.CurrentConnection = handle;

  if (result != 0) {
    WriteToClient(state, FitDialStream(RasErrorTextCp932(state.ras, result, kStartErrorTextChars)));
    if (state.CurrentConnection != ras::kNoConnection) {
      state.ras.HangUp(state.CurrentConnection);
      state.CurrentConnection = ras::kNoConnection;
    }
    state.ReplyBuffer = protocol::kReplyFailed.cp932;
    return;
  }

  const bool failed = state.dial.Wait();
  if (!failed) {
    state.ReplyBuffer = protocol::kReplyConnected.cp932;
    return;
  }
  if (state.CurrentConnection != ras::kNoConnection) {
    state.ras.HangUp(state.CurrentConnection);
    state.CurrentConnection = ras::kNoConnection;
  }
  state.ReplyBuffer = protocol::kReplyFailed.cp932;
}

void DialNotify(ListenerState& state, std::uint64_t generation, std::uint32_t /*message*/,
                std::uint32_t connection_state, std::uint32_t error) {
  std::string text;
  bool has_outcome = false;
  bool failed = false;
  if (error != 0) {
    text = RasErrorTextCp932(state.ras, error, kNotifyErrorTextChars);
    has_outcome = true;
    failed = true;
  } else {
    text = DialStateText(connection_state).cp932;
    has_outcome =
        connection_state == ras::kStateConnected || connection_state == ras::kStateDisconnected;
    failed = connection_state == ras::kStateDisconnected;
  }
  const std::string message = FitDialStream(text);
  state.dial.Notify(
      generation, [&] { WriteToClient(state, message); }, has_outcome, failed);
}

}  // namespace quenlow::service

#include "common/bounded_format.h"
#include "common/codepage.h"
#include "service/core/request_handlers.h"
#include "service/core/stack_scrub.h"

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

// The text of a failed dial for the stream: the RAS text, or "エラー N" when that cannot be
// made (no converter or memory left), or nothing at all when not even that can.
std::string DialErrorText(ListenerState& state, std::uint32_t error,
                          std::size_t capacity_chars) noexcept {
  try {
    return FitDialStream(RasErrorTextCp932(state.ras, error, capacity_chars));
  } catch (...) {
  }
  try {
    return Format(protocol::kErrorCodeFormat.cp932, {static_cast<long long>(error)});
  } catch (...) {
  }
  return {};
}

}  // namespace

const protocol::ProtocolText& DialStateText(std::uint32_t connection_state) {
  for (const protocol::DialStateRow& row : protocol::kDialStateTexts) {
    if (row.state == connection_state) return row.text;
  }
  return protocol::kUnknownDialState;
}

void HandleDialEntry(ListenerState& state, std::string_view entry_name_cp932,
                     std::string_view user_name_cp932, SecretU16String password) {
  ras::DialParams params;
  params.entry_name = codepage::Cp932ToUtf16(entry_name_cp932);
  params.user_name = codepage::Cp932ToUtf16(user_name_cp932);
  params.password = std::move(password);

  const std::uint64_t generation = state.dial.Reset();
  // A connection remembered from before is forgotten, not hung up.
  state.CurrentConnection = ras::kNoConnection;

  ListenerState* listener = &state;
  ras::ConnectionHandle handle = ras::kNoConnection;
  // A name the listing leaves out is no entry a client can dial (a CR or LF arrived in the
  // request): it fails as an unknown entry, before the backend sees it.
  const std::uint32_t result =
      !ras::ChannelCanCarryName(params.entry_name)
          ? ras::kErrorCannotFindPhonebookEntry
          : state.ras.Dial(
                params,
                [listener, generation](std::uint32_t message, std::uint32_t connection_state,
                                       std::uint32_t error) {
                  DialNotify(*listener, generation, message, connection_state, error);
                },
                handle);
  state.CurrentConnection = handle;
  params.password.Clear();  // the backend has what it needs

  if (result != 0) {
    WriteToClient(state, DialErrorText(state, result, kStartErrorTextChars));
    if (state.CurrentConnection != ras::kNoConnection) {
      state.ras.HangUp(state.CurrentConnection);
      state.CurrentConnection = ras::kNoConnection;
    }
    state.ReplyBuffer = protocol::kReplyFailed.cp932;
    return;
  }

  // Nothing of the password may wait on the stack for the length of the dial.
  ScrubStackBelow();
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
  bool has_outcome = false;
  bool failed = false;
  std::string message;
  if (error != 0) {
    message = DialErrorText(state, error, kNotifyErrorTextChars);
    has_outcome = true;
    failed = true;
  } else {
    // The fixed texts need no conversion; only copying them can fail, and then nothing is said.
    try {
      message = FitDialStream(DialStateText(connection_state).cp932);
    } catch (...) {
    }
    has_outcome =
        connection_state == ras::kStateConnected || connection_state == ras::kStateDisconnected;
    failed = connection_state == ras::kStateDisconnected;
  }
  state.dial.Notify(
      generation,
      [&]() noexcept {
        try {
          WriteToClient(state, message);
        } catch (...) {
          // The client misses this message; the outcome below still ends the listener's wait.
        }
      },
      has_outcome, failed);
}

}  // namespace quenlow::service

#include "service/core/request_handlers.h"

#include <vector>

#include "common/bounded_format.h"
#include "common/codepage.h"
#include "common/secret_buffer.h"
#include "service/core/shared_connection.h"

namespace quenlow::service {
namespace {

// Room for error texts, in characters including the terminator, as each caller asks for it.
constexpr std::size_t kStatusErrorTextChars = 257;

void NoticeNameNotSent(ListenerState& state, AdministratorNotices::NameRole role,
                       std::u16string_view name) {
  if (state.notices != nullptr) state.notices->NameNotSent(role, name);
}

// The shared connection's name as recorded in the machine hive; none when it cannot be read.
std::u16string ReadSharedName(ListenerState& state) {
  Result<std::u16string> read = ReadSharedConnectionName();
  if (state.notices != nullptr) {
    state.notices->MachineHiveRead(read.ok() ? Status() : Status(read.error()));
  }
  if (!read.ok()) return {};
  return std::move(*read);
}

// The shared connection's name as the entry list's first line: none when the channel cannot
// carry it (a damaged machine hive), since a line break would add lines to the list.
std::u16string SharedConnectionNameForClients(ListenerState& state) {
  std::u16string name = ReadSharedName(state);
  if (ras::ChannelCanCarryName(name)) return name;
  NoticeNameNotSent(state, AdministratorNotices::NameRole::kSharedConnection, name);
  return {};
}

}  // namespace

std::string RasErrorTextCp932(ras::RasApi& ras, std::uint32_t code, std::size_t capacity_chars) {
  if (auto text = ras.GetErrorString(code, capacity_chars)) return codepage::Utf16ToCp932(*text);
  return Format(protocol::kErrorCodeFormat.cp932, {static_cast<long long>(code)});
}

ParsedRequest::~ParsedRequest() {
  for (std::string& field : fields.field) Wipe(field);
}

void DispatchRequest(ListenerState& state, std::string_view request) {
  ParsedRequest parsed(request);
  DispatchRequest(state, parsed.fields);
}

void DispatchRequest(ListenerState& state, RequestFields& fields) {
  const std::string& command = fields.command();
  if (command == protocol::kCommandQueryEntry) {
    HandleQueryEntry(state);
  } else if (command == protocol::kCommandDialEntry) {
    // The password is held out of core dumps from here on, and its plain bytes go at once, so
    // that they are not kept for the length of the dial.
    SecretU16String password = codepage::Cp932ToUtf16Secret(fields.argument(3));
    Wipe(fields.field[3]);
    HandleDialEntry(state, fields.argument(1), fields.argument(2), std::move(password));
  } else if (command == protocol::kCommandHungupEntry) {
    HandleHungupEntry(state);
  } else if (command == protocol::kCommandAbortEntry) {
    HandleAbortEntry(state);
  } else if (command == protocol::kCommandStatusEntry) {
    HandleStatusEntry(state, fields.argument(1));
  } else {
    state.ReplyBuffer = Format(protocol::kUnsupportedCommandFormat, {command});
  }
}

void HandleQueryEntry(ListenerState& state) {
  std::vector<std::u16string> names;
  const std::uint32_t result = state.ras.EnumEntries(ras::kEntryCapacity, names);
  if (result != 0) {
    state.ReplyBuffer = Format(protocol::kEnumEntriesErrorFormat, {static_cast<long long>(result)});
    return;
  }
  // A name the channel cannot carry would add lines to the reply or could not be asked for:
  // such entries are left out (and counted out).
  std::erase_if(names, [&state](const std::u16string& name) {
    if (ras::ChannelCanCarryName(name)) return false;
    NoticeNameNotSent(state, AdministratorNotices::NameRole::kEntry, name);
    return true;
  });
  BoundedText reply =
      FormatBounded(protocol::kEntryListHeaderFormat,
                    {SharedConnectionNameForClients(state), static_cast<long long>(names.size())});
  // Each line is appended by formatting the whole reply again, so the output limit applies to
  // the total; once it has cut the text nothing more is added.
  for (const std::u16string& name : names) {
    if (reply.truncated) break;
    const std::string line = Format(protocol::kEntryListLineFormat, {name});
    reply = FormatBounded("%s%s", {reply.text, line});
  }
  state.ReplyBuffer = std::move(reply.text);
}

void HandleHungupEntry(ListenerState& state) {
  if (state.CurrentConnection != ras::kNoConnection) {
    state.ras.HangUp(state.CurrentConnection);
    // Give the link time to come down before the client asks for the status again.
    state.sleeper.SleepFor(kHangUpSettleTime);
  }
  state.ReplyBuffer = protocol::kReplyHungUp.cp932;
  state.CurrentConnection = ras::kNoConnection;
}

void HandleAbortEntry(ListenerState& state) {
  if (state.CurrentConnection != ras::kNoConnection) state.ras.HangUp(state.CurrentConnection);
  state.ReplyBuffer = protocol::kReplyAborted.cp932;
  state.CurrentConnection = ras::kNoConnection;
}

void HandleStatusEntry(ListenerState& state, std::string_view entry_name_cp932) {
  if (state.CurrentConnection != ras::kNoConnection) {
    std::uint32_t connection_state = 0;
    if (state.ras.GetConnectStatus(state.CurrentConnection, connection_state) == 0) {
      if (connection_state == ras::kStateConnected) {
        state.ReplyBuffer = protocol::kStatusConnected.cp932;
      } else if (connection_state == ras::kStateDisconnected) {
        state.ReplyBuffer = protocol::kStatusFailing.cp932;
      } else {
        state.ReplyBuffer = protocol::kStatusDialing.cp932;
      }
      return;
    }
    // The remembered handle has vanished: forget it and answer from the connection list.
    state.CurrentConnection = ras::kNoConnection;
  }

  std::vector<ras::ActiveConnection> connections;
  const std::uint32_t result = state.ras.EnumConnections(ras::kConnectionCapacity, connections);
  if (result != 0) {
    state.ReplyBuffer = RasErrorTextCp932(state.ras, result, kStatusErrorTextChars);
    return;
  }
  if (connections.empty()) {
    state.ReplyBuffer = protocol::kStatusDisconnected.cp932;
    return;
  }
  const std::u16string entry_name = codepage::Cp932ToUtf16(entry_name_cp932);
  // A name the listing leaves out is nobody's connection here, as it cannot be dialed either.
  for (const ras::ActiveConnection& connection : connections) {
    if (connection.entry_name != entry_name || !ras::ChannelCanCarryName(entry_name)) continue;
    state.CurrentConnection = connection.handle;
    // The reply has no lines to break: the recorded name is compared as it is (a name the
    // channel cannot carry never equals the entry's, which it can).
    state.ReplyBuffer = entry_name == ReadSharedName(state)
                            ? protocol::kStatusConnected.cp932
                            : protocol::kStatusConnectedNotShared.cp932;
    return;
  }
  state.ReplyBuffer = protocol::kStatusOtherEntryConnected.cp932;
}

}  // namespace quenlow::service

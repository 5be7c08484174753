/*
 * Runs the subcommands that make one call on the pipe client and report its outcome. Each starts a
 * JSON result object, makes its call, and hands a failure to ReportCommunicationFailure together
 * with the object built so far; a success is printed as that object or as plain lines. The pipe
 * keeps the last call's error code, error texts and server fingerprint, so these must be read
 * before another call is made on it. Server, entry and reply texts are CP932 and are converted to
 * UTF-8 only on output.
 */
#include "client/ctl/transaction_commands.h"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "client/core/request_shape.h"
#include "client/core/secure_channel.h"
#include "client/ctl/connection_target.h"
#include "client/ctl/ctl_messages.h"
#include "common/codepage.h"
#include "common/request.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::ctl {
namespace {

using codepage::Cp932ToUtf8;

// The service answers a failed enumeration with "Error:RasEnumEntry" and the RAS code in place
// of the shared name and count lines (kEnumEntriesErrorFormat).
constexpr std::string_view kEnumerationErrorLine = "Error:RasEnumEntry";

}  // namespace

void AddServerFingerprint(JsonObject& result, const client::PipeClient& pipe) {
  // The field is left out when there is no fingerprint, so a script tests for its presence, not
  // for an empty string.
  if (!pipe.LastServerFingerprint().empty()) result["fingerprint"] = pipe.LastServerFingerprint();
}

// Takes `result` by value and adds to it, so fields the caller has already set, such as "entry"
// for status, also appear in the failure object.
ExitStatus ReportCommunicationFailure(CommandOutput& output, JsonObject result,
                                      std::string_view server_cp932, std::string_view error_cp932,
                                      const TimeLimit& limit, const client::PipeClient& pipe,
                                      std::optional<int> error_code) {
  const std::string error = Cp932ToUtf8(error_cp932);
  const std::string server = Cp932ToUtf8(server_cp932);
  // ETIMEDOUT once the run's time is up is that time, whichever step it cut short.
  const bool out_of_time = limit.RanOut() && error_cp932 == client::FormatWin32Error(ETIMEDOUT);
  const std::string& fingerprint = pipe.LastServerFingerprint();
  // The code picks the message for people, because these refusals need more explanation than the
  // client core's text gives. The JSON "error" field below carries the core's text in every case.
  switch (pipe.LastErrorCode()) {
    case pipe::kErrorServerIdentityUnknown:
      output.Error(ServerIdentityUnknownText(server, fingerprint));
      break;
    case pipe::kErrorServerIdentityChanged:
      output.Error(ServerIdentityChangedText(server, fingerprint));
      break;
    case pipe::kErrorClientNotApproved:
      output.Error(ClientNotApprovedText(server, pipe.OwnFingerprint()));
      break;
    case client::kErrorPinnedIdentities:
      output.Error(PinnedIdentitiesUnusableText(server, pipe.PinnedIdentitiesError()));
      break;
    default:
      // With a limit of 30 seconds, a step that times out by itself after 1 second is reported as
      // a communication failure, since the run still has time left. The same error after the 30
      // seconds have passed is reported as the time limit.
      output.Error(out_of_time ? TimeoutText(server, limit.seconds, error)
                               : CommunicationFailureText(server, error));
      break;
  }
  if (output.json()) {
    AddServerFingerprint(result, pipe);
    result["ok"] = false;
    result["error"] = error;
    if (error_code) result["error_code"] = *error_code;
    output.Json(result);
  }
  return ExitStatus::kFailure;
}

ExitStatus RunProbe(client::PipeClient& pipe, CommandOutput& output, const TimeLimit& limit) {
  const std::string& server = pipe.connection_settings().server_name();
  JsonObject result = ResultObject(Subcommand::kProbe, server);
  int error_code = 0;
  // The probe has its own error text and a numeric code, and is the only caller here that passes
  // "error_code" on.
  if (!pipe.ProbeServer(error_code)) {
    return ReportCommunicationFailure(output, std::move(result), server, pipe.LastProbeErrorText(),
                                      limit, pipe, error_code);
  }
  if (output.json()) {
    AddServerFingerprint(result, pipe);
    result["ok"] = true;
    output.Json(result);
  } else {
    output.Line(ServiceAnsweredText(Cp932ToUtf8(server)));
  }
  return ExitStatus::kSuccess;
}

ExitStatus RunEntries(client::PipeClient& pipe, CommandOutput& output, const TimeLimit& limit) {
  const std::string& server = pipe.connection_settings().server_name();
  JsonObject result = ResultObject(Subcommand::kEntries, server);
  std::vector<std::string> entries;
  std::string shared_name;
  if (!pipe.QueryEntries(entries, shared_name)) {
    return ReportCommunicationFailure(output, std::move(result), server, pipe.LastErrorText(),
                                      limit, pipe);
  }
  // The exchange itself succeeded, so the pipe holds no error to report and the message is made
  // here. Both conditions are needed: a reply that does list entries is taken as a list, even if
  // its shared name reads like the error line.
  if (shared_name == kEnumerationErrorLine && entries.empty()) {
    const std::string message = EntryListFailedText(Cp932ToUtf8(server));
    output.Error(message);
    if (output.json()) {
      result["ok"] = false;
      result["error"] = message;
      output.Json(result);
    }
    return ExitStatus::kFailure;
  }

  if (output.json()) {
    JsonObject items = JsonObject::array();
    for (const std::string& entry : entries) {
      JsonObject item = JsonObject::object();
      item["name"] = Cp932ToUtf8(entry);
      // Compared as CP932 bytes, before either name is converted. With entries A and B and the
      // shared name B, A gets false and B gets true; the plain output shows the same as "  A" and
      // "* B".
      item["shared"] = entry == shared_name;
      // A name no request can carry: the entry is listed, but cannot be asked about or dialed.
      item["too_long"] = !client::StatusRequestRoom(entry).fits();
      items.push_back(std::move(item));
    }
    AddServerFingerprint(result, pipe);
    result["ok"] = true;
    result["shared_entry"] = Cp932ToUtf8(shared_name);
    result["entries"] = std::move(items);
    output.Json(result);
  } else {
    for (const std::string& entry : entries) {
      output.Line((entry == shared_name ? "* " : "  ") + Cp932ToUtf8(entry));
    }
  }
  return ExitStatus::kSuccess;
}

// "ok" and the exit status answer different questions. A server that replies with a status that
// does not count as connected gives "ok": true and "connected": false, yet kFailure, so a shell
// script can test the connection by the exit status alone.
ExitStatus RunStatus(client::PipeClient& pipe, CommandOutput& output, const TimeLimit& limit) {
  const std::string& server = pipe.connection_settings().server_name();
  JsonObject result = ResultObject(Subcommand::kStatus, server);
  // Set before the query so that a failed one names the entry too.
  result["entry"] = Cp932ToUtf8(pipe.connection_settings().entry_name());
  std::string reply;
  if (!pipe.QueryStatus(reply)) {
    return ReportCommunicationFailure(output, std::move(result), server, pipe.LastErrorText(),
                                      limit, pipe);
  }
  // Judged on the reply as received, not on the UTF-8 text made for output.
  const bool connected = IsConnectedStatus(reply);
  if (output.json()) {
    AddServerFingerprint(result, pipe);
    result["ok"] = true;
    result["status"] = Cp932ToUtf8(reply);
    result["connected"] = connected;
    output.Json(result);
  } else {
    output.Line(Cp932ToUtf8(reply));
  }
  return connected ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

// The reply is passed on as text and not interpreted: kSuccess means that the server answered, and
// what it says about the line is left to the reader.
ExitStatus RunHangup(client::PipeClient& pipe, CommandOutput& output, const TimeLimit& limit) {
  const std::string& server = pipe.connection_settings().server_name();
  JsonObject result = ResultObject(Subcommand::kHangup, server);
  std::string reply;
  if (!pipe.HangupEntry(reply)) {
    return ReportCommunicationFailure(output, std::move(result), server, pipe.LastErrorText(),
                                      limit, pipe);
  }
  if (output.json()) {
    AddServerFingerprint(result, pipe);
    result["ok"] = true;
    result["reply"] = Cp932ToUtf8(reply);
    output.Json(result);
  } else {
    output.Line(Cp932ToUtf8(reply));
  }
  return ExitStatus::kSuccess;
}

}  // namespace quenlow::ctl

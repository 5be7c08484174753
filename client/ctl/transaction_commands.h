// The subcommands that are one request and its reply: probe, entries, status and hangup. Each
// reports through `output` and returns the program's exit status. `pipe` must already carry the
// target's server (and entry, for status) and `limit`'s deadline.
#pragma once

#include <optional>

#include "client/core/pipe_client.h"
#include "client/ctl/command_output.h"
#include "client/ctl/exit_status.h"
#include "client/ctl/time_limit.h"

namespace quenlow::ctl {

// The presence probe: waits at most the pipe's default 1000 ms for the service.
ExitStatus RunProbe(client::PipeClient& pipe, CommandOutput& output, const TimeLimit& limit);
ExitStatus RunEntries(client::PipeClient& pipe, CommandOutput& output, const TimeLimit& limit);
// kSuccess when the status text counts as connected (IsConnectedStatus); kFailure when it does
// not, or when the status could not be asked for (then also a message on standard error).
ExitStatus RunStatus(client::PipeClient& pipe, CommandOutput& output, const TimeLimit& limit);
ExitStatus RunHangup(client::PipeClient& pipe, CommandOutput& output, const TimeLimit& limit);

// Reports a failed transaction: the message on standard error (the time limit's when it ran
// out) and, with --json, the result object with "ok": false, "error" and, when given,
// "error_code". `error_cp932` is the client core's text.
// A refusal of the secure channel (the server's identity, this client's approval) gets its own
// message, and "fingerprint" carries the server's fingerprint whenever `pipe` learnt it.
ExitStatus ReportCommunicationFailure(CommandOutput& output, JsonObject result,
                                      std::string_view server_cp932, std::string_view error_cp932,
                                      const TimeLimit& limit, const client::PipeClient& pipe,
                                      std::optional<int> error_code = std::nullopt);

// "fingerprint": the server certificate's, when the last call ran a TLS handshake.
void AddServerFingerprint(JsonObject& result, const client::PipeClient& pipe);

}  // namespace quenlow::ctl

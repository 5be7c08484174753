#include "client/ctl/quenlowctl.h"

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>

#include "client/core/pipe_client.h"
#include "client/core/secure_channel.h"
#include "client/ctl/command_line.h"
#include "client/ctl/command_output.h"
#include "client/ctl/connection_target.h"
#include "client/ctl/ctl_messages.h"
#include "client/ctl/dial_command.h"
#include "client/ctl/exit_status.h"
#include "client/ctl/settings_commands.h"
#include "client/ctl/stored_settings.h"
#include "client/ctl/time_limit.h"
#include "client/ctl/transaction_commands.h"
#include "common/codepage.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::ctl {
namespace {

// QUENLOW_PORT that names no port would fail every connection (EINVAL); it is said first, before
// anything else is read or sent.
void CheckConfiguredPort() {
  const Result<std::uint16_t> port = pipe::ConfiguredPort(pipe::PortUse::kClient);
  if (!port.ok()) throw CtlFailure(ExitStatus::kUsageError, PortFailureText(port.error()));
}

// This client's own identity, made at first use: what an administrator approves.
ExitStatus RunFingerprint(CommandOutput& output) {
  client::ClientChannel channel(false, client::FirstContact::kRefuse);
  if (channel.Context() == nullptr) {
    throw CtlFailure(ExitStatus::kFailure, ClientIdentityFailureText(channel.IdentityError()));
  }
  if (output.json()) {
    JsonObject result = ResultObject(Subcommand::kFingerprint);
    result["ok"] = true;
    result["fingerprint"] = channel.OwnFingerprint();
    output.Json(result);
  } else {
    output.Line(channel.OwnFingerprint());
  }
  return ExitStatus::kSuccess;
}

// The identity pinned for a server, forgotten: after the administrator replaced the server's key,
// the next connection meets it as new and asks for --accept-new again.
ExitStatus RunForgetServer(const CommandLine& command, CommandOutput& output) {
  StoredSettings stored;
  const ConnectionTarget target = ResolveConnectionTarget(command, stored, -1);
  if (const Status forgotten = client::ForgetPinnedIdentity(target.server); !forgotten) {
    throw CtlFailure(ExitStatus::kFailure, PinnedIdentitiesFailureText(forgotten.error()));
  }
  if (output.json()) {
    JsonObject result = ResultObject(Subcommand::kForgetServer, target.server);
    result["ok"] = true;
    output.Json(result);
  } else {
    output.Line(ServerIdentityForgottenText(codepage::Cp932ToUtf8(target.server)));
  }
  return ExitStatus::kSuccess;
}

ExitStatus RunSubcommand(const CommandLine& command, int password_fd, CommandOutput& output) {
  if (command.subcommand == Subcommand::kFingerprint) return RunFingerprint(output);
  if (command.subcommand == Subcommand::kForgetServer) return RunForgetServer(command, output);
  StoredSettings stored;
  // The settings commands reach no server, so QUENLOW_PORT does not concern them.
  if (command.subcommand == Subcommand::kStored) {
    return RunStored(command, stored, output);
  }
  if (command.subcommand == Subcommand::kStore) {
    return RunStore(command, stored, password_fd, output);
  }
  CheckConfiguredPort();
  const ConnectionTarget target = ResolveConnectionTarget(command, stored, password_fd);

  // Every server off this machine is spoken to inside TLS, whose identity is checked against
  // the pin before anything is sent.
  client::ClientChannel channel(
      command.tls, command.accept_new ? client::FirstContact::kPin : client::FirstContact::kRefuse);
  client::PipeClient pipe;
  client::ConnectionSettings& settings = pipe.connection_settings();
  settings.set_server_name(target.server);
  settings.set_entry_name(target.entry);
  settings.set_user_name(target.user_name);
  settings.set_password(target.password.view());
  const TimeLimit limit =
      TimeLimit::StartingNow(command.timeout.value_or(DefaultTimeout(command.subcommand)));
  pipe.set_deadline(limit.deadline);
  pipe.set_channel(&channel);

  switch (command.subcommand) {
    case Subcommand::kProbe:
      return RunProbe(pipe, output, limit);
    case Subcommand::kEntries:
      return RunEntries(pipe, output, limit);
    case Subcommand::kStatus:
      return RunStatus(pipe, output, limit);
    case Subcommand::kDial:
      return RunDial(pipe, output, limit);
    case Subcommand::kHangup:
      return RunHangup(pipe, output, limit);
    case Subcommand::kFingerprint:
    case Subcommand::kForgetServer:
    case Subcommand::kStored:
    case Subcommand::kStore:
      break;  // run above
  }
  return ExitStatus::kFailure;
}

// Failures before any result: usage errors say so on standard error only; others (settings that
// cannot be read) also give the --json result object, so a script always gets one.
ExitStatus ReportEarlyFailure(const CtlFailure& failure, const CommandLine& command,
                              CommandOutput& output) {
  output.Error(failure.what());
  if (failure.status() != ExitStatus::kUsageError && output.json()) {
    JsonObject result = ResultObject(command.subcommand);
    result["ok"] = false;
    result["error"] = failure.what();
    output.Json(result);
  }
  return failure.status();
}

}  // namespace

int RunQuenlowctl(std::span<const std::string> arguments, int password_fd, std::ostream& out,
                  std::ostream& err) {
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  CommandOutput output(out, err, parsed.command.json);
  switch (parsed.action) {
    case ParsedCommandLine::Action::kUsageError:
      output.Error(parsed.usage_error);
      output.Error(UsageHintText());
      return ToExitCode(ExitStatus::kUsageError);
    case ParsedCommandLine::Action::kShowHelp:
      out << HelpText();
      break;
    case ParsedCommandLine::Action::kShowVersion:
      out << VersionText();
      break;
    case ParsedCommandLine::Action::kRun: {
      ExitStatus status = ExitStatus::kFailure;
      try {
        status = RunSubcommand(parsed.command, password_fd, output);
      } catch (const CtlFailure& failure) {
        status = ReportEarlyFailure(failure, parsed.command, output);
      } catch (const std::exception& e) {
        output.Error(UnexpectedErrorText(e.what()));
        status = ExitStatus::kFailure;
      }
      if (!out.flush()) {
        output.Error(StandardOutputFailedText(/*after_run=*/true));
        return ToExitCode(ExitStatus::kFailure);
      }
      return ToExitCode(status);
    }
  }
  if (!out.flush()) {
    output.Error(StandardOutputFailedText(/*after_run=*/false));
    return ToExitCode(ExitStatus::kFailure);
  }
  return ToExitCode(ExitStatus::kSuccess);
}

}  // namespace quenlow::ctl

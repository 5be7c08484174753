#include "client/ctl/quenlowctl.h"

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>

#include "client/core/pipe_client.h"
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
#include "platform/pipe/message_pipe.h"

namespace quenlow::ctl {
namespace {

// QUENLOW_PORT that names no port would fail every connection (EINVAL); it is said first, before
// anything else is read or sent.
void CheckConfiguredPort() {
  const Result<std::uint16_t> port = pipe::ConfiguredPort(pipe::PortUse::kClient);
  if (!port.ok()) throw CtlFailure(ExitStatus::kUsageError, PortFailureText(port.error()));
}

ExitStatus RunSubcommand(const CommandLine& command, int password_fd, CommandOutput& output) {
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

  client::PipeClient pipe;
  client::ConnectionSettings& settings = pipe.connection_settings();
  settings.set_server_name(target.server);
  settings.set_entry_name(target.entry);
  settings.set_user_name(target.user_name);
  settings.set_password(target.password.view());
  const TimeLimit limit =
      TimeLimit::StartingNow(command.timeout.value_or(DefaultTimeout(command.subcommand)));
  pipe.set_deadline(limit.deadline);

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
        output.Error(std::string("予期しないエラーで終了します: ") + e.what());
        status = ExitStatus::kFailure;
      }
      if (!out.flush()) {
        output.Error(
            "標準出力に書き込めませんでした。出力先（パイプやディスクの空き）を確かめて"
            "ください。");
        return ToExitCode(ExitStatus::kFailure);
      }
      return ToExitCode(status);
    }
  }
  if (!out.flush()) {
    output.Error("標準出力に書き込めませんでした。");
    return ToExitCode(ExitStatus::kFailure);
  }
  return ToExitCode(ExitStatus::kSuccess);
}

}  // namespace quenlow::ctl

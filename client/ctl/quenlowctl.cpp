#include "client/ctl/quenlowctl.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "client/core/pipe_client.h"
#include "client/ctl/command_line.h"
#include "client/ctl/command_output.h"
#include "client/ctl/connection_target.h"
#include "client/ctl/ctl_messages.h"
#include "client/ctl/dial_command.h"
#include "client/ctl/exit_status.h"
#include "client/ctl/stored_settings.h"
#include "client/ctl/transaction_commands.h"

namespace quenlow::ctl {
namespace {

ExitStatus RunSubcommand(const CommandLine& command, std::istream& in, CommandOutput& output) {
  StoredSettings stored;
  const ConnectionTarget target = ResolveConnectionTarget(command, stored, in);

  client::PipeClient pipe;
  client::ConnectionSettings& settings = pipe.connection_settings();
  settings.set_server_name(target.server);
  settings.set_entry_name(target.entry);
  settings.set_user_name(target.user_name);
  settings.set_password(target.password);

  switch (command.subcommand) {
    case Subcommand::kProbe:
      return RunProbe(pipe, output);
    case Subcommand::kEntries:
      return RunEntries(pipe, output);
    case Subcommand::kStatus:
      return RunStatus(pipe, output);
    case Subcommand::kDial:
      // No overall limit yet: the dial ends with the service's final reply or a broken pipe.
      return RunDial(pipe, output, Deadline::Never());
    case Subcommand::kHangup:
      return RunHangup(pipe, output);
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

int RunQuenlowctl(std::span<const std::string> arguments, std::istream& in, std::ostream& out,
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
        status = RunSubcommand(parsed.command, in, output);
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

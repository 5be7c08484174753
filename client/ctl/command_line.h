// Reading quenlowctl's command line: a subcommand, its ENTRY operand and the options, in any
// order (GNU style; "--" ends the options). Values stay UTF-8 as typed; turning them into
// protocol text is the connection target's job.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenlow::ctl {

enum class Subcommand { kProbe, kEntries, kStatus, kDial, kHangup };

struct CommandLine {
  Subcommand subcommand = Subcommand::kProbe;
  std::optional<std::string> server;  // -s, --server
  std::optional<std::string> user;    // -u, --user (dial only)
  std::optional<std::string> entry;   // the operand of status and dial
  bool json = false;                  // --json
  bool password_stdin = false;        // --password-stdin (dial only)
};

struct ParsedCommandLine {
  enum class Action { kRun, kShowHelp, kShowVersion, kUsageError };
  Action action = Action::kUsageError;
  CommandLine command;      // meaningful for kRun
  std::string usage_error;  // kUsageError: what is wrong, in Japanese (UTF-8)
};

// `arguments` are argv without the program name. The first problem met, in order, is the one
// reported, so a password put on the command line is refused even beside --help.
ParsedCommandLine ParseCommandLine(std::span<const std::string> arguments);

std::string_view SubcommandName(Subcommand subcommand);

}  // namespace quenlow::ctl

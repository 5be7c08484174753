// Reading quenlowctl's command line: a subcommand, its ENTRY operand and the options, in any
// order (GNU style; "--" ends the options). Values stay UTF-8 as typed; turning them into
// protocol text is the connection target's job.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenlow::ctl {

// probe .. hangup talk to the server; stored and store only read and write this user's stored
// settings; fingerprint and forget-server concern the pinned server identities.
enum class Subcommand {
  kProbe,
  kEntries,
  kStatus,
  kDial,
  kHangup,
  kFingerprint,
  kForgetServer,
  kStored,
  kStore
};

struct CommandLine {
  Subcommand subcommand = Subcommand::kProbe;
  std::optional<std::string> server;  // -s, --server
  std::optional<std::string> user;    // -u, --user (dial and store)
  std::optional<std::string> entry;   // the operand of status, dial, stored and store
  bool json = false;                  // --json
  bool password_stdin = false;        // --password-stdin (dial and store)
  bool tls = false;                   // --tls: TLS on loopback too (always off it)
  bool accept_new = false;            // --accept-new: pin a server met for the first time
  // --timeout: how long the command may talk to the server in all; DefaultTimeout when absent.
  std::optional<std::chrono::seconds> timeout;
};

// The longest --timeout accepted: a day.
inline constexpr std::chrono::seconds kMaxTimeout{86400};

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
// The time a subcommand may take without --timeout: long enough for what it does when all is
// well (a dial takes minutes, the others wait at most for another client's exchange), so that
// only a server that stopped answering meets it.
std::chrono::seconds DefaultTimeout(Subcommand subcommand);

}  // namespace quenlow::ctl

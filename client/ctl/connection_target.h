// What one run talks to and with: the server, the entry and the credentials, settled from the
// command line, standard input and the stored settings, as protocol text (CP932).
#pragma once

#include <string>
#include <string_view>

#include "client/ctl/command_line.h"
#include "client/ctl/stored_settings.h"
#include "common/secret_buffer.h"

namespace quenlow::ctl {

struct ConnectionTarget {
  std::string server;     // upper-cased when typed, as QuenlowC stores it
  std::string entry;      // status and dial only
  std::string user_name;  // dial only
  SecretString password;  // dial only; never from the command line
};

// Settles what `command`'s subcommand needs, and only that (probe, entries and hangup read no
// entry, so a damaged entry setting cannot stop them):
//  server    --server, else the stored ServerName;
//  entry     the ENTRY operand, else the stored DefaultEntry;
//  user      --user, else the UserName stored for the entry;
//  password  the first line of `password_fd` with --password-stdin (ReadPasswordLine), else the
//            one stored for the entry (empty when none is stored).
// A stored value is read only when it is used: with --password-stdin the stored password is
// never opened, so a damaged one (or a missing key) does not matter.
// Throws CtlFailure: kUsageError when something needed is missing or cannot be sent (the text says
// what to pass; also a request too long for the service), kFailure when the stored settings (or
// the stored password) cannot be read.
ConnectionTarget ResolveConnectionTarget(const CommandLine& command, StoredSettings& stored,
                                         int password_fd);

// The entry a command names: the ENTRY operand (checked as ProtocolField), else the stored
// DefaultEntry. Throws CtlFailure: kUsageError when there is neither (the text says what to
// pass), kFailure when the stored settings cannot be read.
std::string ResolveEntry(const CommandLine& command, StoredSettings& stored);

// `utf8` as one field of a request: CP932, no character CP932 cannot hold, and no fault
// client::CheckRequestField finds (a TAB, a NUL, more than 255 bytes). `what` names the field in
// the usage error ("エントリー名"), which quotes the text.
std::string ProtocolField(std::string_view utf8, std::string_view what);
// The same checks for the password, which is never quoted, and converted only in memory that
// stays out of core dumps.
SecretString PasswordField(std::string_view utf8);

// A typed server name in capitals, as QuenlowC's server dialog stores it.
std::string UpperCaseServerName(std::string_view utf8);

}  // namespace quenlow::ctl

// The subcommands that stay on this machine: stored (what is stored for an entry, never the
// password itself) and store (an entry's user name and password, into the settings QuenlowC
// uses). They let a program without a terminal of its own, such as the Cockpit page, offer what
// QuenlowC's entry dialog offers.
#pragma once

#include "client/ctl/command_line.h"
#include "client/ctl/command_output.h"
#include "client/ctl/exit_status.h"
#include "client/ctl/stored_settings.h"

namespace quenlow::ctl {

// The stored user name and whether a password is stored. A stored password is opened to learn
// that it can be used, and wiped at once; one that cannot be read is reported beside the answer
// (kSuccess still: the question was answered). Throws CtlFailure when the settings cannot be read.
ExitStatus RunStored(const CommandLine& command, StoredSettings& stored, CommandOutput& output);

// Stores --user and the first line of `password_fd` (--password-stdin) for the entry; a value
// not given keeps the stored one. Throws CtlFailure: kUsageError for a value that cannot be
// stored, kFailure when the settings cannot be written.
ExitStatus RunStore(const CommandLine& command, StoredSettings& stored, int password_fd,
                    CommandOutput& output);

}  // namespace quenlow::ctl

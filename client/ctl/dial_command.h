// The dial subcommand: opens the dial exchange through the client core and runs a Qt event loop
// (no GUI) that prints each progress text as its DialEvent arrives, until the final one.
#pragma once

#include "client/core/pipe_client.h"
#include "client/ctl/command_output.h"
#include "client/ctl/exit_status.h"

namespace quenlow::ctl {

// `pipe` carries the server, entry, user name and password. kSuccess only when the service's
// final reply is "接続完了". Creates the QCoreApplication when the process has none yet.
ExitStatus RunDial(client::PipeClient& pipe, CommandOutput& output);

}  // namespace quenlow::ctl

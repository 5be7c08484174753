// The dial subcommand: opens the dial exchange through the client core and prints each progress
// text on the main thread as the reader thread hands it over, until the final one.
#pragma once

#include "client/core/pipe_client.h"
#include "client/ctl/command_output.h"
#include "client/ctl/exit_status.h"
#include "client/ctl/time_limit.h"

namespace quenlow::ctl {

// `pipe` carries the server, entry, user name and password, and `limit`'s deadline for the
// start. The messages come through the core's bounded hand-off (client::DialHandOff). kSuccess only
// when the service's final reply is "接続完了". Waits for the final reply until the limit's
// deadline; when it passes first, the exchange is closed and the dial reported as ended without a
// result (the ETIMEDOUT text). An exchange the client core broke off (the server went, streamed
// without end or fell silent) is worded by how it ended.
ExitStatus RunDial(client::PipeClient& pipe, CommandOutput& output, const TimeLimit& limit);

}  // namespace quenlow::ctl

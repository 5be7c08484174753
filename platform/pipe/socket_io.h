// Small helpers on non-blocking TCP sockets: waits with a deadline, whole reads and writes, the
// keep-alive settings and the "has the peer gone" check. Every wait is bounded unless the caller
// asks for no limit explicitly.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include "common/deadline.h"

namespace quenlow::pipe {

// Waits until `fd` reports one of `events` (or an error or hang-up, which the following call
// then reports). 0 when ready, ETIMEDOUT when the deadline passed, else the errno of poll.
int WaitForSocket(int fd, short events, const Deadline& deadline);

// Reads exactly `size` bytes. 0, ETIMEDOUT, or ECONNRESET when the peer closed or the connection
// failed (a reset, or keep-alive giving up): for the caller all of these mean the peer is gone.
int ReceiveExact(int fd, char* data, std::size_t size, const Deadline& deadline);

// Writes all of `data`, failing with ETIMEDOUT when the socket accepts nothing for
// `stall_limit`; otherwise 0 or the errno of send (EPIPE, ECONNRESET, ...). Never raises SIGPIPE.
int SendAll(int fd, std::string_view data, std::chrono::milliseconds stall_limit);

// Short keep-alive so that a vanished peer is noticed within about half a minute, also while
// unacknowledged data is outstanding.
void EnableKeepAlive(int fd);
// True when `fd` carries every setting EnableKeepAlive makes.
bool KeepAliveEnabled(int fd);

// True when the peer has closed or reset the connection (checked without blocking or consuming
// data). Data waiting to be read counts as alive.
bool PeerHasGone(int fd);

}  // namespace quenlow::pipe

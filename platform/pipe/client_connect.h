// The client's way in: from a pipe name to a connected socket and the server's first grant byte.
#pragma once

#include <chrono>
#include <string_view>

#include "common/unique_fd.h"
#include "platform/pipe/framed_connection.h"
#include "platform/pipe/message_pipe.h"
#include "platform/pipe/socket_io.h"

namespace quenlow::pipe {

// Connects to the pipe named `pipe_name`, trying each address of its host for a few seconds, and
// reads the grant byte the server sends first, all by the context's deadline. 0 with the socket
// and the byte; EINVAL for a malformed name, kErrorHostNotFound (and the context's
// resolver_error) for a host that does not resolve, the connect error of the last address tried
// (ETIMEDOUT, ECONNREFUSED, ...), or ReadGrantByte's errors.
int ConnectToPipe(std::string_view pipe_name, UniqueFd& socket, char& grant,
                  ClientCallContext& context);

// After 'G': runs the TLS handshake on `connection` when the context's security asks for it
// (a server not on loopback, or tls_on_loopback), then has the server's identity checked, all
// by the context's deadline and within kHandshakeLimit. 0 when the connection may carry the
// request (secured or, on loopback, plain); the handshake's errors, or the check's.
int SecureIfRequired(FramedConnection& connection, int fd, std::string_view pipe_name,
                     ClientCallContext& context);

// Reads one grant byte. 0, ETIMEDOUT when none came by `deadline`, ECONNRESET when the server
// closed or vanished.
int ReadGrantByte(int fd, const Deadline& deadline, char& grant);

// A step's own limit, cut short by the call's deadline.
Deadline StepDeadline(std::chrono::milliseconds step_limit, const Deadline& call_deadline);

}  // namespace quenlow::pipe

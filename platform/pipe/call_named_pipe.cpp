// One whole client transaction: open, wait for the instance by the caller's rule, one request,
// one reply, close.
#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/pipe/client_connect.h"
#include "platform/pipe/frame.h"
#include "platform/pipe/frame_reader.h"
#include "platform/pipe/framed_connection.h"
#include "platform/pipe/message_pipe.h"
#include "platform/pipe/pipe_limits.h"

namespace quenlow::pipe {
namespace {

// After 'W' the next byte is 'G' when our turn comes. Keep-alive ends the wait with ECONNRESET
// should the server vanish meanwhile, also when the rule has no limit; the call's deadline ends
// it in any case.
int WaitForTurn(int fd, const WaitRule& wait, const Deadline& call_deadline, char& grant) {
  const Deadline turn = wait.limit ? Deadline::After(*wait.limit) : Deadline::Never();
  return ReadGrantByte(fd, Deadline::Earlier(turn, call_deadline), grant);
}

// The write's stall limit, no longer than the time the call has left.
std::chrono::milliseconds WriteStallLimit(const Deadline& call_deadline) {
  const std::optional<std::chrono::milliseconds> left = call_deadline.Remaining();
  return left ? std::min(*left, kWriteStallLimit) : kWriteStallLimit;
}

}  // namespace

int CallNamedPipe(std::string_view pipe_name, std::string_view request, std::size_t reply_capacity,
                  WaitRule wait, std::string& reply, ClientCallContext& context) {
  reply.clear();
  UniqueFd socket;
  char grant = 0;
  if (const int error = ConnectToPipe(pipe_name, socket, grant, context); error != 0) {
    return error;
  }
  if (grant == kGrantQueued) {
    if (const int error = WaitForTurn(socket.get(), wait, context.deadline, grant); error != 0) {
      return error;
    }
  }
  if (grant == kGrantRefused) return EBUSY;
  if (grant != kGrantNow) return EPROTO;

  if (context.deadline.Expired()) return ETIMEDOUT;
  const int fd = socket.get();
  FramedConnection connection(std::move(socket), WriteStallLimit(context.deadline));
  if (const int error = SecureIfRequired(connection, fd, pipe_name, context); error != 0) {
    return error;
  }
  if (context.deadline.Expired()) return ETIMEDOUT;
  if (const int error = connection.Write(request); error != 0) return error;
  // An over-long reply is left unread; closing the connection discards it.
  return connection.Read(reply_capacity, StepDeadline(kReplyLimit, context.deadline), reply);
}

int CallNamedPipe(std::string_view pipe_name, std::string_view request, std::size_t reply_capacity,
                  WaitRule wait, std::string& reply) {
  ClientCallContext context;
  return CallNamedPipe(pipe_name, request, reply_capacity, wait, reply, context);
}

}  // namespace quenlow::pipe

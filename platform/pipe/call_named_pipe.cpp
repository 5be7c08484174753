// One whole client transaction: open, wait for the instance by the caller's rule, one request,
// one reply, close.
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/pipe/client_connect.h"
#include "platform/pipe/frame.h"
#include "platform/pipe/frame_reader.h"
#include "platform/pipe/message_pipe.h"
#include "platform/pipe/pipe_limits.h"

namespace quenlow::pipe {
namespace {

// After 'W' the next byte is 'G' when our turn comes. Keep-alive ends the wait with ECONNRESET
// should the server vanish meanwhile, also when the rule has no limit.
int WaitForTurn(int fd, const WaitRule& wait, char& grant) {
  const Deadline deadline = wait.limit ? Deadline::After(*wait.limit) : Deadline::Never();
  return ReadGrantByte(fd, deadline, grant);
}

}  // namespace

int CallNamedPipe(std::string_view pipe_name, std::string_view request, std::size_t reply_capacity,
                  WaitRule wait, std::string& reply) {
  reply.clear();
  UniqueFd socket;
  char grant = 0;
  if (const int error = ConnectToPipe(pipe_name, socket, grant); error != 0) return error;
  if (grant == kGrantQueued) {
    if (const int error = WaitForTurn(socket.get(), wait, grant); error != 0) return error;
  }
  if (grant == kGrantRefused) return EBUSY;
  if (grant != kGrantNow) return EPROTO;

  if (const int error = WriteFrame(socket.get(), request, kWriteStallLimit); error != 0) {
    return error;
  }
  // An over-long reply is left unread; closing the socket discards it.
  FrameReader reader;
  return reader.Read(socket.get(), reply_capacity, Deadline::After(kReplyLimit), reply);
}

}  // namespace quenlow::pipe

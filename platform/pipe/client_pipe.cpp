// The client's long-lived exchange (the dial): opened only when the instance is free at once.
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pipe/client_connect.h"
#include "platform/pipe/framed_connection.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::pipe {
namespace {

class TcpClientPipe final : public ClientPipe {
 public:
  explicit TcpClientPipe(UniqueFd socket)
      : fd_(socket.get()), connection_(std::move(socket), kWriteStallLimit) {}

  int Secure(std::string_view pipe_name, ClientCallContext& context) {
    return SecureIfRequired(connection_, fd_, pipe_name, context);
  }

  int WriteMessage(std::string_view message) override { return connection_.Write(message); }

  // The caller chooses the limit: a dial may take minutes. Keep-alive notices a vanished server,
  // Close ends the wait from another thread.
  using ClientPipe::ReadMessage;
  int ReadMessage(std::size_t capacity, const Deadline& deadline, std::string& message) override {
    return connection_.Read(capacity, deadline, message);
  }

  void Close() override { connection_.Close(); }

 private:
  const int fd_;  // the connection's socket, for its address
  FramedConnection connection_;
};

}  // namespace

int OpenPipeNoWait(std::string_view pipe_name, std::unique_ptr<ClientPipe>& pipe,
                   ClientCallContext& context) {
  UniqueFd socket;
  char grant = 0;
  if (const int error = ConnectToPipe(pipe_name, socket, grant, context); error != 0) {
    return error;
  }
  // Queued or refused alike: this open does not wait, and closing takes us out of the queue.
  if (grant != kGrantNow) return EBUSY;
  auto opened = std::make_unique<TcpClientPipe>(std::move(socket));
  if (const int error = opened->Secure(pipe_name, context); error != 0) return error;
  pipe = std::move(opened);
  return 0;
}

int OpenPipeNoWait(std::string_view pipe_name, std::unique_ptr<ClientPipe>& pipe) {
  ClientCallContext context;
  return OpenPipeNoWait(pipe_name, pipe, context);
}

}  // namespace quenlow::pipe

// The listening side: an acceptor thread admits connections into the instance grant, the
// listener takes granted clients one at a time.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/pipe/instance_grant.h"
#include "platform/pipe/listen_socket.h"
#include "platform/pipe/message_pipe.h"
#include "platform/pipe/server_instance.h"
#include "platform/pipe/socket_io.h"
#include "platform/pipe/unique_fd.h"

namespace quenlow::pipe {
namespace {

// After running out of descriptors or memory, accept waits this long before trying again
// instead of spinning on the connection still in the backlog.
constexpr int kAcceptRetryMillis = 100;

class TcpPipeServer final : public PipeServer {
 public:
  TcpPipeServer(const ListenOptions& options, UniqueFd listen_socket, UniqueFd wake)
      : options_(options),
        grant_(std::make_shared<InstanceGrant>(options.max_waiting_clients)),
        listen_socket_(std::move(listen_socket)),
        wake_(std::move(wake)),
        acceptor_([this] { AcceptLoop(); }) {}

  ~TcpPipeServer() override { Stop(); }

  std::unique_ptr<PipeInstance> WaitForClient() override {
    UniqueFd client = grant_->TakeNext();
    if (!client.valid()) return nullptr;
    return std::make_unique<ServerInstance>(std::move(client), grant_, options_.write_stall_limit,
                                            options_.disconnect_drain_limit);
  }

  void Stop() override {
    const std::lock_guard lock(stop_mutex_);
    if (stopped_) return;
    stopped_ = true;
    grant_->Stop();
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of a counter overflow, which one write cannot reach.
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    acceptor_.join();
    listen_socket_.Reset();
    wake_.Reset();
  }

 private:
  void AcceptLoop() {
    for (;;) {
      pollfd watched[2] = {{.fd = listen_socket_.get(), .events = POLLIN, .revents = 0},
                           {.fd = wake_.get(), .events = POLLIN, .revents = 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        if (PauseUnlessWoken()) return;
        continue;
      }
      if (watched[1].revents != 0) return;
      if (watched[0].revents != 0 && !AcceptPending()) return;
    }
  }

  // Accepts every connection waiting in the backlog. False when Stop was asked meanwhile.
  bool AcceptPending() {
    for (;;) {
      UniqueFd client(
          ::accept4(listen_socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (client.valid()) {
        EnableKeepAlive(client.get());
        const char answer = grant_->Admit(std::move(client));
        if (options_.on_admitted) options_.on_admitted(answer);
        continue;
      }
      switch (errno) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
          return true;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
          return !PauseUnlessWoken();
        default:
          // The connection failed before we took it (ECONNABORTED, a network error): next.
          continue;
      }
    }
  }

  // Waits a moment before retrying a failed accept. True when Stop woke it.
  bool PauseUnlessWoken() {
    pollfd wake{.fd = wake_.get(), .events = POLLIN, .revents = 0};
    return ::poll(&wake, 1, kAcceptRetryMillis) > 0;
  }

  const ListenOptions options_;
  const std::shared_ptr<InstanceGrant> grant_;
  UniqueFd listen_socket_;  // used by the acceptor thread until Stop has joined it
  UniqueFd wake_;           // eventfd that tells the acceptor thread to end
  std::mutex stop_mutex_;
  bool stopped_ = false;  // guarded by stop_mutex_
  std::thread acceptor_;  // last: starts once everything it uses exists
};

}  // namespace

int ListenPipe(const ListenOptions& options, std::unique_ptr<PipeServer>& server,
               std::uint16_t* bound_port) {
  UniqueFd listen_socket;
  std::uint16_t port = 0;
  if (const int error = OpenListenSocket(options.port, listen_socket, port); error != 0) {
    return error;
  }
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return errno;
  try {
    server = std::make_unique<TcpPipeServer>(options, std::move(listen_socket), std::move(wake));
  } catch (const std::system_error& failure) {  // the acceptor thread could not start
    return failure.code().value();
  }
  if (bound_port != nullptr) *bound_port = port;
  return 0;
}

int ListenPipe(std::uint16_t port, std::unique_ptr<PipeServer>& server) {
  return ListenPipe(ListenOptions{.port = port}, server);
}

}  // namespace quenlow::pipe

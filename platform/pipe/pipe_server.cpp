// The listening side: the listener takes granted clients one at a time, accepting them itself
// while it waits with nobody queued; an acceptor thread answers everyone who arrives meanwhile.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/pipe/instance_grant.h"
#include "platform/pipe/listening_port.h"
#include "platform/pipe/message_pipe.h"
#include "platform/pipe/server_instance.h"

namespace quenlow::pipe {
namespace {

class TcpPipeServer final : public PipeServer {
 public:
  TcpPipeServer(const ListenOptions& options, std::unique_ptr<ListeningPort> port)
      : options_(options),
        grant_(std::make_shared<InstanceGrant>(
            QueueLimits{.max_waiting_clients = options.max_waiting_clients,
                        .max_waiting_per_source = options.max_waiting_per_source,
                        .share_applies_to_loopback = options.share_applies_to_loopback})),
        port_(std::move(port)),
        acceptor_([this] { AcceptLoop(); }) {}

  ~TcpPipeServer() override { Stop(); }

  std::unique_ptr<PipeInstance> WaitForClient() override {
    bool direct = false;
    AdmittedClient client = grant_->TakeNext(*port_, options_.on_listener_waiting, direct);
    if (!client.socket.valid()) return nullptr;
    if (direct && options_.on_admitted) options_.on_admitted(kGrantNow);
    const PeerAddress peer = client.peer;
    try {
      return std::make_unique<ServerInstance>(std::move(client), grant_, options_);
    } catch (...) {
      // No memory for the instance: the client is dropped, and the instance must be free for
      // the next one, or the listener would wait for a release that never comes.
      grant_->Release(peer, ExchangeEnd::kCompleted);
      throw;
    }
  }

  void Stop() override {
    const std::lock_guard lock(stop_mutex_);
    if (stopped_) return;
    stopped_ = true;
    grant_->Stop();
    port_->WakeForStop();
    acceptor_.join();
    grant_->WaitUntilPortIsLeft();
    port_->Close();
  }

 private:
  void AcceptLoop() {
    while (port_->WaitAsAcceptor() == ListeningPort::Wakeup::kConnection) {
      if (!AdmitPending()) return;
    }
  }

  // Admits every connection waiting in the backlog. False when Stop was asked meanwhile.
  bool AdmitPending() {
    for (;;) {
      char answer = 0;
      const int error = grant_->AdmitNext(*port_, answer);
      if (error == 0) {
        if (options_.on_admitted) options_.on_admitted(answer);
        continue;
      }
      if (error == EAGAIN) return true;
      if (IsAcceptShortage(error)) return !port_->PauseUnlessStopped();
      // The connection failed before we took it (ECONNABORTED, a network error): next.
    }
  }

  const ListenOptions options_;
  const std::shared_ptr<InstanceGrant> grant_;
  // Used by the acceptor thread until Stop has joined it, by WaitForClient until the grant says
  // it has left; closed then, and kept as an object so that later calls find it stopped.
  const std::unique_ptr<ListeningPort> port_;
  std::mutex stop_mutex_;
  bool stopped_ = false;  // guarded by stop_mutex_
  std::thread acceptor_;  // last: starts once everything it uses exists
};

}  // namespace

int ListenPipe(const ListenOptions& options, std::unique_ptr<PipeServer>& server,
               std::uint16_t* bound_port) {
  return ListenPipe(options, {}, server, bound_port);
}

int ListenPipe(const ListenOptions& options, std::vector<UniqueFd> passed_sockets,
               std::unique_ptr<PipeServer>& server, std::uint16_t* bound_port) {
  std::unique_ptr<ListeningPort> port;
  std::uint16_t bound = 0;
  if (const int error = ListeningPort::Open({.port = options.port,
                                             .addresses = options.listen_addresses,
                                             .passed_sockets = std::move(passed_sockets),
                                             .peer_filter = options.peer_filter,
                                             .on_peer_refused = options.on_peer_refused},
                                            port, bound);
      error != 0) {
    return error;
  }
  try {
    server = std::make_unique<TcpPipeServer>(options, std::move(port));
  } catch (const std::system_error& failure) {  // the acceptor thread could not start
    return failure.code().value();
  }
  if (bound_port != nullptr) *bound_port = bound;
  return 0;
}

int ListenPipe(std::uint16_t port, std::unique_ptr<PipeServer>& server) {
  return ListenPipe(ListenOptions{.port = port}, server);
}

}  // namespace quenlow::pipe

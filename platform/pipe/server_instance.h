// The server's side of one granted client: the PipeInstance the listener works with.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/pipe/framed_connection.h"
#include "platform/pipe/instance_grant.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::pipe {

class ServerInstance final : public PipeInstance {
 public:
  // `grant` is shared so that an instance may outlive its server.
  ServerInstance(AdmittedClient client, std::shared_ptr<InstanceGrant> grant,
                 std::chrono::milliseconds write_stall_limit,
                 std::chrono::milliseconds disconnect_drain_limit);
  ~ServerInstance() override;

  int ReadMessage(std::size_t capacity, std::chrono::milliseconds timeout,
                  std::string& message) override;
  int WriteMessage(std::string_view message) override;
  void Disconnect() override;
  const PeerAddress& Peer() const override { return peer_; }

 private:
  FramedConnection connection_;
  const PeerAddress peer_;
  const std::shared_ptr<InstanceGrant> grant_;
  const std::chrono::milliseconds disconnect_drain_limit_;
  // Release exactly once, whichever of Disconnect and the destructor comes first (relaxed is
  // enough: the grant's own mutex orders what follows).
  std::atomic<bool> released_{false};
};

}  // namespace quenlow::pipe

#include "platform/pipe/server_instance.h"

#include <utility>

namespace quenlow::pipe {

ServerInstance::ServerInstance(AdmittedClient client, std::shared_ptr<InstanceGrant> grant,
                               std::chrono::milliseconds write_stall_limit,
                               std::chrono::milliseconds disconnect_drain_limit)
    : connection_(std::move(client.socket), write_stall_limit),
      peer_(client.peer),
      grant_(std::move(grant)),
      disconnect_drain_limit_(disconnect_drain_limit) {}

ServerInstance::~ServerInstance() { Disconnect(); }

int ServerInstance::ReadMessage(std::size_t capacity, std::chrono::milliseconds timeout,
                                std::string& message) {
  return connection_.Read(capacity, Deadline::After(timeout), message);
}

int ServerInstance::WriteMessage(std::string_view message) { return connection_.Write(message); }

void ServerInstance::Disconnect() {
  connection_.CloseGracefully(disconnect_drain_limit_);
  if (!released_.exchange(true, std::memory_order_relaxed)) grant_->Release();
}

}  // namespace quenlow::pipe

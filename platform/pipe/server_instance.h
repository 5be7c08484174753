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
  // `grant` is shared so that an instance may outlive its server. `options` gives the limits
  // and the secure channel (ListenOptions::tls and on_channel_refused).
  ServerInstance(AdmittedClient client, std::shared_ptr<InstanceGrant> grant,
                 const ListenOptions& options);
  ~ServerInstance() override;

  // The first read also settles the channel: it waits for the client's first byte at most
  // first_byte_limit (ETIMEDOUT), then runs a TLS handshake when the client starts one, which
  // the same `timeout` covers; EACCES for a plain frame from a peer not on loopback when the
  // secure channel is on. The refusal is reported through on_channel_refused.
  int ReadMessage(std::size_t capacity, std::chrono::milliseconds timeout,
                  std::string& message) override;
  int WriteMessage(std::string_view message) override;
  void Disconnect() override;
  const PeerAddress& Peer() const override { return peer_; }

 private:
  int ChooseChannel(const Deadline& deadline);
  void Refused(ChannelRefusal why, const std::string& fingerprint);

  FramedConnection connection_;
  const PeerAddress peer_;
  const std::shared_ptr<InstanceGrant> grant_;
  const std::chrono::milliseconds disconnect_drain_limit_;
  const std::chrono::milliseconds first_byte_limit_;
  const std::shared_ptr<const tls::ServerContext> tls_;
  const std::function<void(const PeerAddress&, ChannelRefusal, const std::string&)> on_refused_;
  // Set by the first ReadMessage; reads happen on one thread only (the listener's).
  bool channel_chosen_ = false;
  int channel_error_ = 0;
  // Whether a read ran out its time: the queue puts this address's next clients after others.
  // Relaxed: set and read on the listener's thread, or read after it by the destructor.
  std::atomic<bool> request_timed_out_{false};
  // Release exactly once, whichever of Disconnect and the destructor comes first (relaxed is
  // enough: the grant's own mutex orders what follows).
  std::atomic<bool> released_{false};
};

}  // namespace quenlow::pipe

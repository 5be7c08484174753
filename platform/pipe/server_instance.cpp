/*
 * Carries one accepted client from its first request to the return of its grant. The first
 * ReadMessage settles whether the connection speaks TLS or plain frames, and that verdict holds
 * for every later read. Disconnect closes the connection and then releases the grant once, also
 * when only the destructor calls it.
 */
#include "platform/pipe/server_instance.h"

#include <cerrno>
#include <utility>

#include "platform/tls/tls_context.h"

namespace quenlow::pipe {
namespace {

// The first byte of a TLS handshake record.
constexpr unsigned char kTlsHandshakeRecord = 0x16;

}  // namespace

ServerInstance::ServerInstance(AdmittedClient client, std::shared_ptr<InstanceGrant> grant,
                               const ListenOptions& options)
    : connection_(std::move(client.socket), options.write_stall_limit),
      peer_(client.peer),
      grant_(std::move(grant)),
      disconnect_drain_limit_(options.disconnect_drain_limit),
      first_byte_limit_(options.first_byte_limit),
      tls_(options.tls),
      on_refused_(options.on_channel_refused) {}

ServerInstance::~ServerInstance() { Disconnect(); }

void ServerInstance::Refused(ChannelRefusal why, const std::string& fingerprint) {
  if (on_refused_) on_refused_(peer_, why, fingerprint);
}

int ServerInstance::ChooseChannel(const Deadline& deadline) {
  unsigned char first = 0;
  // Nothing at all, or a close before the first byte, is an exchange that never began, as it
  // has always been: no record.
  if (const int error = connection_.PeekFirstByte(
          Deadline::Earlier(deadline, Deadline::After(first_byte_limit_)), first);
      error != 0) {
    return error;
  }
  // Without a TLS context any first byte passes: it was only peeked at, so the frame read that
  // follows still sees it.
  if (tls_ == nullptr) return 0;
  if (first != kTlsHandshakeRecord) {
    if (peer_.is_loopback()) return 0;
    Refused(ChannelRefusal::kPlainFromNetwork, {});
    return EACCES;
  }
  // The handshake runs against the caller's deadline, not the shorter first-byte one. With a 30 s
  // timeout and a first byte after 4 s, 26 s remain for it.
  const int error = connection_.Secure(tls_->NewConnection(peer_.ToString()), deadline);
  if (error == 0) return 0;
  if (error == ETIMEDOUT) {
    Refused(ChannelRefusal::kHandshakeStalled, {});
  } else if (error == kErrorClientNotApproved) {
    Refused(ChannelRefusal::kClientNotApproved, {});
  } else {
    Refused(ChannelRefusal::kHandshakeFailed, {});
  }
  return error;
}

int ServerInstance::ReadMessage(std::size_t capacity, std::chrono::milliseconds timeout,
                                std::string& message) {
  const Deadline deadline = Deadline::After(timeout);
  if (!channel_chosen_) {
    // Set before the attempt, so a failed choice is not tried again: later reads return the stored
    // error without touching the connection.
    channel_chosen_ = true;
    channel_error_ = ChooseChannel(deadline);
  }
  const int error =
      channel_error_ != 0 ? channel_error_ : connection_.Read(capacity, deadline, message);
  if (channel_error_ != 0) message.clear();
  // Sticky: a time-out while choosing the channel counts like one in the frame read, and a later
  // successful read does not clear it.
  if (error == ETIMEDOUT) request_timed_out_.store(true, std::memory_order_relaxed);
  return error;
}

int ServerInstance::WriteMessage(std::string_view message) { return connection_.Write(message); }

void ServerInstance::Disconnect() {
  connection_.CloseGracefully(disconnect_drain_limit_);
  // The exchange yields the old value, so only the first caller sees false and releases. The close
  // comes first, so the grant is held until the drain is over.
  if (!released_.exchange(true, std::memory_order_relaxed)) {
    grant_->Release(peer_, request_timed_out_.load(std::memory_order_relaxed)
                               ? ExchangeEnd::kRequestTimedOut
                               : ExchangeEnd::kCompleted);
  }
}

}  // namespace quenlow::pipe

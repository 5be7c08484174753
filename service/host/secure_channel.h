// The service's side of the secure channel: its identity at start, and the records of clients
// the channel closed before their request.
#pragma once

#include <memory>
#include <string>

#include "platform/eventlog/event_log.h"
#include "platform/pipe/message_pipe.h"
#include "platform/tls/tls_context.h"

namespace quenlow::service {

// Loads the service's key pair and certificate, making them at first start, and builds the
// server's TLS context with `client_check` (null: every client is served). Null when that
// failed, after recording why (kIdentityUnavailable) and saying it in `problem`.
std::shared_ptr<const tls::ServerContext> OpenSecureChannel(eventlog::EventLog& event_log,
                                                            tls::ClientCheck client_check,
                                                            Error& problem);

// The client check of `clients = approved` (quenlow.conf), or null for `clients = open`. A value
// that is neither serves approved clients only: a misspelt setting must not open the channel.
tls::ClientCheck ServedClients();

// Records a client closed before its request was read (ListenOptions::on_channel_refused).
void RecordChannelRefusal(eventlog::EventLog& event_log, const pipe::PeerAddress& peer,
                          pipe::ChannelRefusal why, const std::string& fingerprint);

}  // namespace quenlow::service

// The service's side of the secure channel: its identity at start and the clients it serves.
#pragma once

#include <memory>
#include <string>

#include "platform/eventlog/event_log.h"
#include "platform/tls/tls_context.h"
#include "service/core/server_config.h"

namespace quenlow::service {

// Loads the service's key pair and certificate, making them at first start, and builds the
// server's TLS context with `client_check` (null: every client is served). Null when that
// failed, after recording why (kIdentityUnavailable) and saying it in `problem`. A certificate
// made again for a key that was there is recorded (kCertificateRemade) and said on standard
// error with its fingerprint, so that an administrator can check it against what clients pinned.
std::shared_ptr<const tls::ServerContext> OpenSecureChannel(eventlog::EventLog& event_log,
                                                            tls::ClientCheck client_check,
                                                            Error& problem);

// The client check of `clients = approved` (quenlow.conf), or null for `clients = open`.
tls::ClientCheck ServedClients(ClientsMode mode);

}  // namespace quenlow::service

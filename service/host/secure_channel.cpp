/*
 * Prepares the TLS side of the listener before it opens. ServedClients makes the check that
 * decides which clients are served, and OpenSecureChannel builds it into the context together with
 * the service's identity. On failure the caller gets null and a filled-in problem, and
 * QUENLOWStart then ends the start before any listener exists.
 */
#include "service/host/secure_channel.h"

#include "platform/service_framework/standard_error.h"
#include "platform/tls/identity.h"
#include "service/core/approved_clients.h"
#include "service/core/secure_channel_files.h"
#include "service/core/service_events.h"
#include "service/host/service_messages.h"

namespace quenlow::service {

std::shared_ptr<const tls::ServerContext> OpenSecureChannel(eventlog::EventLog& event_log,
                                                            tls::ClientCheck client_check,
                                                            Error& problem) {
  // The name is fixed (no host name), so that a certificate made again from the key after a
  // rename of the machine is still the same certificate.
  Result<tls::Identity> identity =
      tls::Identity::LoadOrCreate(ServerKeyPath(), ServerCertificatePath(), "Quenlow");
  if (!identity) {
    problem = identity.error();
    // An error that names no file is recorded against the key path, so the record still points at
    // a file.
    event_log.LogEvent(events::kIdentityUnavailable,
                       problem.file.empty() ? ServerKeyPath().string() : problem.file);
    return nullptr;
  }
  // A remade certificate is a warning, not a failure: the start goes on with it.
  if (identity->certificate_remade()) {
    event_log.LogEvent(events::kCertificateRemade, ServerCertificatePath().string(),
                       {{"fingerprint", identity->fingerprint()}});
    servicefw::SayOnStandardError(
        servicefw::LinePriority::kWarning,
        CertificateRemadeText(ServerCertificatePath(), identity->fingerprint()));
  }
  Result<std::unique_ptr<tls::ServerContext>> context =
      tls::ServerContext::Create(*identity, std::move(client_check));
  if (!context) {
    problem = context.error();
    event_log.LogEvent(events::kIdentityUnavailable, ServerKeyPath().string());
    return nullptr;
  }
  return std::move(*context);
}

tls::ClientCheck ServedClients(ClientsMode mode) {
  if (mode == ClientsMode::kOpen) return nullptr;
  // The returned check shares ownership of the list, which therefore lives as long as the last
  // copy of the check.
  auto list = std::make_shared<ApprovedClientList>(ApprovedClientsPath(), ClientAttemptsPath());
  return [list](const std::string& fingerprint, const std::string& peer) {
    return list->Serves(fingerprint, peer);
  };
}

}  // namespace quenlow::service

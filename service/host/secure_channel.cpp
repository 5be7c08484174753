#include "service/host/secure_channel.h"

#include <unistd.h>

#include "platform/tls/identity.h"
#include "service/core/approved_clients.h"
#include "service/core/secure_channel_files.h"
#include "service/core/service_events.h"

namespace quenlow::service {

std::shared_ptr<const tls::ServerContext> OpenSecureChannel(eventlog::EventLog& event_log,
                                                            tls::ClientCheck client_check,
                                                            Error& problem) {
  char host_name[256] = {};
  if (::gethostname(host_name, sizeof host_name - 1) != 0) host_name[0] = '\0';
  Result<tls::Identity> identity = tls::Identity::LoadOrCreate(
      ServerKeyPath(), ServerCertificatePath(),
      host_name[0] != '\0' ? std::string("Quenlow ") + host_name : "Quenlow");
  if (!identity) {
    problem = identity.error();
    event_log.LogEvent(events::kIdentityUnavailable,
                       problem.file.empty() ? ServerKeyPath().string() : problem.file);
    return nullptr;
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
  auto list = std::make_shared<ApprovedClientList>(ApprovedClientsPath(), ClientAttemptsPath());
  return [list](const std::string& fingerprint, const std::string& peer) {
    return list->Serves(fingerprint, peer);
  };
}

}  // namespace quenlow::service

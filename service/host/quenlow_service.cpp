#include "service/host/quenlow_service.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/pipe/message_pipe.h"
#include "service/core/service_events.h"
#include "service/host/secure_channel.h"
#include "service/host/service_messages.h"

namespace quenlow::service {

TQUENLOW::TQUENLOW(RasFactory ras_factory, std::uint16_t port, ListeningReport on_listening)
    : ras_factory_(std::move(ras_factory)), port_(port), on_listening_(std::move(on_listening)) {}

TQUENLOW::~TQUENLOW() = default;

void TQUENLOW::Configure(ServerConfig config, std::filesystem::path config_path,
                         std::vector<UniqueFd> passed_sockets) {
  config_ = std::move(config);
  config_path_ = std::move(config_path);
  passed_sockets_ = std::move(passed_sockets);
}

servicefw::Service::StartResult TQUENLOW::QUENLOWStart() {
  if (servicefw::OperatingSystemBuild() > kNewestSupportedBuild) {
    event_log_.LogEvent(events::kBuildTooNew, events::kInsertion);
    return StartResult::kRefused;
  }
  // Without its key the service could not protect the channel: it does not start at all.
  Error identity_problem;
  std::shared_ptr<const tls::ServerContext> tls =
      OpenSecureChannel(event_log_, ServedClients(config_.clients), identity_problem);
  if (tls == nullptr) {
    identity_problem_ = std::move(identity_problem);
    return StartResult::kFailed;
  }
  const DescriptorBudget descriptors = PlanDescriptors();
  ras_ = ras_factory_(event_log_);
  peer_filter_ = std::make_shared<pipe::PeerFilter>(config_.served);
  socket_activated_ = !passed_sockets_.empty();
  listener_ = std::make_unique<TPipeThread>(
      *ras_, sleeper_, event_log_,
      pipe::ListenOptions{
          .port = port_,
          .listen_addresses = config_.listen_addresses,
          .peer_filter = peer_filter_,
          .on_peer_refused =
              [this](const pipe::PeerAddress& peer) { refused_peers_.Refused(peer); },
          .max_waiting_clients = descriptors.waiting_clients,
          .max_waiting_per_source =
              std::min(config_.waiting_per_source, descriptors.waiting_clients),
          .tls = std::move(tls),
          .on_channel_refused =
              [this](const pipe::PeerAddress& peer, pipe::ChannelRefusal why,
                     const std::string& fingerprint) {
                refused_peers_.ChannelRefused(peer, why, fingerprint);
              }},
      std::exchange(passed_sockets_, {}));
  if (!listener_->Listening()) {
    // The design lets a service without its channel run on; on Linux that is a failure reported
    // as success, and systemd's Restart= could never act. So the start fails.
    listen_error_ = listener_->listen_error();
    return StartResult::kFailed;
  }
  if (on_listening_) ready_status_ = on_listening_(listener_->bound_port(), descriptors);
  listener_->Start();
  return StartResult::kStarted;
}

void TQUENLOW::QUENLOWReload() {
  event_log_.Reopen();
  if (!config_path_.empty()) {
    Result<ServerConfig> reread = LoadServerConfig(config_path_);
    if (!reread.ok()) {
      event_log_.LogEvent(events::kConfigRejected, reread.error().file,
                          {{"line", std::to_string(reread.error().line)},
                           {"problem", ConfigProblemText(reread.error(), ConfigUse::kReload)}});
      return;
    }
    config_.served = reread->served;
    if (peer_filter_ != nullptr) peer_filter_->Replace(reread->served);
  }
  event_log_.LogEvent(events::kReloaded, events::kInsertion);
}

void TQUENLOW::QUENLOWStop() {
  if (listener_ != nullptr) listener_->Terminate();
}

void TQUENLOW::WaitForShutdown(std::chrono::milliseconds grace) {
  if (listener_ == nullptr) return;
  if (listener_->WaitFor(grace)) return;
  // An exchange (a long dial) is still running: end the process without tearing down the
  // objects that thread still uses.
  std::quick_exit(0);
}

Status TQUENLOW::QUENLOWBeforeInstall() {
  registry::RegistryKey key;
  if (!registry::RegistryKey::Open(registry::Root::kLocalMachine, kEventSourceKey,
                                   /*create=*/true, key)
           .ok()) {
    return {};  // the records do not need it: installing goes on
  }
  const std::string message_file =
      (servicefw::ProgramPath().parent_path() / kEventMessageFileName).string();
  Status written = key.WriteExpandString("EventMessageFile", message_file);
  if (written.ok()) written = key.WriteDword("TypesSupported", 7);
  return written;
}

void TQUENLOW::QUENLOWAfterUninstall() {
  // A key that is already gone is fine.
  static_cast<void>(registry::DeleteKey(registry::Root::kLocalMachine, kEventSourceKey));
}

}  // namespace quenlow::service

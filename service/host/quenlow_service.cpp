#include "service/host/quenlow_service.h"

#include "platform/pipe/message_pipe.h"
#include "service/host/secure_channel.h"
#include "service/host/service_events.h"

namespace quenlow::service {

TQUENLOW::TQUENLOW(RasFactory ras_factory, std::uint16_t port, ListeningReport on_listening)
    : ras_factory_(std::move(ras_factory)), port_(port), on_listening_(std::move(on_listening)) {}

TQUENLOW::~TQUENLOW() = default;

void TQUENLOW::QUENLOWStart(bool& started) {
  if (servicefw::OperatingSystemBuild() > kNewestSupportedBuild) {
    event_log_.LogEvent(events::kBuildTooNew, events::kInsertion);
    started = false;
    return;
  }
  // Without its key the service could not protect the channel: it does not start at all.
  Error identity_problem;
  std::shared_ptr<const tls::ServerContext> tls =
      OpenSecureChannel(event_log_, ServedClients(), identity_problem);
  if (tls == nullptr) {
    started = false;
    return;
  }
  const DescriptorBudget descriptors = PlanDescriptors();
  ras_ = ras_factory_(event_log_);
  pipe::ListenOptions listen{.port = port_,
                             .max_waiting_clients = descriptors.waiting_clients,
                             .max_waiting_per_source = descriptors.waiting_per_source};
  listen.tls = std::move(tls);
  listen.on_channel_refused = [this](const pipe::PeerAddress& peer, pipe::ChannelRefusal why,
                                     const std::string& fingerprint) {
    RecordChannelRefusal(event_log_, peer, why, fingerprint);
  };
  listener_ = std::make_unique<TPipeThread>(*ras_, sleeper_, event_log_, listen);
  if (listener_->Listening() && on_listening_) on_listening_(listener_->bound_port(), descriptors);
  listener_->Start();
  started = true;
}

void TQUENLOW::QUENLOWReload() {
  event_log_.Reopen();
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
    return {};  // without the key the records carry only their ids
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

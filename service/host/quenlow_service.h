// The QUENLOW service: the start gate, the listener's life, and the event-source registration
// done around installing.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/eventlog/event_log.h"
#include "platform/ras/ras_api.h"
#include "platform/registry/registry.h"
#include "platform/service_framework/service_application.h"
#include "service/core/message_sink.h"
#include "service/core/server_config.h"
#include "service/host/descriptor_budget.h"
#include "service/host/pipe_thread.h"
#include "service/host/refused_peers.h"
#include "service/host/unit_template.h"

namespace quenlow::service {

inline constexpr std::string_view kServiceName = "QUENLOW";
inline constexpr std::string_view kServiceDisplayName = "Quenlow";
inline constexpr std::uint32_t kNewestSupportedBuild = 2072;
inline constexpr const char* kEventSourceKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\QUENLOW";
inline constexpr std::string_view kEventMessageFileName = "QuenlowM.DLL";

class TQUENLOW final : public servicefw::Service {
 public:
  // `ras` is created lazily at start (the backend is only needed when the service runs); it may
  // write records to the service's event log.
  using RasFactory = std::function<std::unique_ptr<ras::RasApi>(eventlog::EventLog& event_log)>;
  // Told the port once the channel listens (0 asks for any free port), and how the descriptors
  // were shared out (the queue may be shorter than usual under a low limit); returns what systemd
  // is to show as the service's status.
  using ListeningReport =
      std::function<std::string(std::uint16_t bound_port, const DescriptorBudget& descriptors)>;
  TQUENLOW(RasFactory ras_factory, std::uint16_t port, ListeningReport on_listening);
  ~TQUENLOW() override;

  // Before the start: the settings read from `config_path` (read again there on SIGHUP), and the
  // sockets systemd passed, if any (the service owns them from here on).
  void Configure(ServerConfig config, std::filesystem::path config_path,
                 std::vector<UniqueFd> passed_sockets);

  std::string_view Name() const override { return kServiceName; }
  std::string_view DisplayName() const override { return kServiceDisplayName; }
  std::string_view UnitTemplate() const override { return kUnitTemplate; }
  StartResult OnStart() override { return QUENLOWStart(); }
  std::string ReadyStatus() const override { return ready_status_; }
  void OnStop() override { QUENLOWStop(); }
  void OnReload() override { QUENLOWReload(); }
  void WaitForShutdown(std::chrono::milliseconds grace) override;

  // Loads (at first start makes) the service's TLS identity, raises the descriptor limit and
  // sizes the queue (descriptor_budget.h), creates the backend and opens the channel. kFailed
  // when the identity cannot be had (identity_problem() says why) or the channel cannot be opened
  // (listen_error() says why): a service without its channel serves nothing, and must not look
  // healthy.
  StartResult QUENLOWStart();
  void QUENLOWStop();
  // SIGHUP: opens the event-log file again (after a log rotation), reads quenlow.conf again
  // (its allow lines take effect at once; listen and waiting_per_source at the next start) and
  // records that it did. A file that cannot be used leaves an error record and the settings as
  // they were. The approved-client list needs no reload (it is read at every connection);
  // `clients` itself takes effect at the next start.
  void QUENLOWReload();
  // Run before the unit is written: records the event source in the machine hive. Nothing reads
  // these values back (every record carries its own text); they stay because registering the
  // source is part of what /INSTALL does and /UNINSTALL undoes. A key that cannot be opened is
  // skipped; a value that cannot be written is the failure returned.
  Status QUENLOWBeforeInstall();
  // Run after the unit is removed: deletes the event-source key (a key already gone is fine).
  void QUENLOWAfterUninstall();

  // Where the service's records go; the program sets its diagnostics before starting.
  eventlog::EventLog& event_log() { return event_log_; }
  // Why the channel could not be opened (an errno); 0 when it was, or was not tried.
  int listen_error() const { return listen_error_; }
  // Why the key pair or certificate could not be made or read; none when they were.
  const std::optional<Error>& identity_problem() const { return identity_problem_; }
  bool socket_activated() const { return socket_activated_; }

 private:
  RasFactory ras_factory_;
  std::uint16_t port_;
  ListeningReport on_listening_;
  ServerConfig config_;
  std::filesystem::path config_path_;
  std::vector<UniqueFd> passed_sockets_;  // until the listener takes them
  bool socket_activated_ = false;
  int listen_error_ = 0;
  std::optional<Error> identity_problem_;
  std::string ready_status_;
  eventlog::EventLog event_log_;
  // Declared after the log: the accepting threads record through both until the listener ends.
  std::shared_ptr<pipe::PeerFilter> peer_filter_;
  RefusedPeerRecords refused_peers_{event_log_};
  RealSleeper sleeper_;
  std::unique_ptr<ras::RasApi> ras_;
  std::unique_ptr<TPipeThread> listener_;
};

}  // namespace quenlow::service

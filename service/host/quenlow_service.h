// The QUENLOW service: the start gate, the listener's life, and the event-source registration
// done around installing.
#pragma once

#include <functional>
#include <memory>

#include "platform/eventlog/event_log.h"
#include "platform/ras/ras_api.h"
#include "platform/registry/registry.h"
#include "platform/service_framework/service_application.h"
#include "service/core/message_sink.h"
#include "service/host/descriptor_budget.h"
#include "service/host/pipe_thread.h"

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
  // were shared out (the queue may be shorter than usual under a low limit).
  using ListeningReport =
      std::function<void(std::uint16_t bound_port, const DescriptorBudget& descriptors)>;
  TQUENLOW(RasFactory ras_factory, std::uint16_t port, ListeningReport on_listening);
  ~TQUENLOW() override;

  std::string_view Name() const override { return kServiceName; }
  std::string_view DisplayName() const override { return kServiceDisplayName; }
  void OnStart(bool& started) override { QUENLOWStart(started); }
  void OnStop() override { QUENLOWStop(); }
  void OnReload() override { QUENLOWReload(); }
  void WaitForShutdown(std::chrono::milliseconds grace) override;

  // Raises the descriptor limit and sizes the queue (descriptor_budget.h), creates the backend
  // and opens the channel.
  void QUENLOWStart(bool& started);
  void QUENLOWStop();
  // SIGHUP: opens the event-log file again (after a log rotation) and records that it did. The
  // configuration and the approved-client list join here once the service has them.
  void QUENLOWReload();
  // Run before the unit is written: records the event source in the machine hive. A key that
  // cannot be opened is skipped (the records then carry only their ids); a value that cannot be
  // written is the failure returned.
  Status QUENLOWBeforeInstall();
  // Run after the unit is removed: deletes the event-source key (a key already gone is fine).
  void QUENLOWAfterUninstall();

  // Where the service's records go; the program sets its diagnostics before starting.
  eventlog::EventLog& event_log() { return event_log_; }

 private:
  RasFactory ras_factory_;
  std::uint16_t port_;
  ListeningReport on_listening_;
  eventlog::EventLog event_log_;
  RealSleeper sleeper_;
  std::unique_ptr<ras::RasApi> ras_;
  std::unique_ptr<TPipeThread> listener_;
};

}  // namespace quenlow::service

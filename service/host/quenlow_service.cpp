#include "service/host/quenlow_service.h"

#include <stdexcept>

#include "common/error_text.h"
#include "platform/pipe/message_pipe.h"
#include "platform/registry/registry.h"

namespace quenlow::service {

TQUENLOW::TQUENLOW(RasFactory ras_factory) : ras_factory_(std::move(ras_factory)) {}

TQUENLOW::~TQUENLOW() = default;

void TQUENLOW::QUENLOWStart(bool& started) {
  if (servicefw::OperatingSystemBuild() > kNewestSupportedBuild) {
    event_log_.LogEvent("0", eventlog::EventType::kError, 5, 0xC0020005);
    started = false;
    return;
  }
  ras_ = ras_factory_();
  listener_ = std::make_unique<TPipeThread>(*ras_, sleeper_, event_log_, pipe::ConfiguredPort());
  listener_->Start();
  started = true;
}

void TQUENLOW::QUENLOWStop(bool& stopped) {
  if (listener_ != nullptr) listener_->Terminate();
  stopped = true;
}

void TQUENLOW::WaitForShutdown(std::chrono::milliseconds grace) {
  if (listener_ == nullptr) return;
  if (listener_->WaitFor(grace)) return;
  // An exchange (a long dial) is still running: end the process without tearing down the
  // objects that thread still uses.
  std::quick_exit(0);
}

void TQUENLOW::QUENLOWBeforeInstall() {
  registry::RegistryKey key;
  if (!registry::RegistryKey::Open(registry::Root::kLocalMachine, kEventSourceKey,
                                   /*create=*/true, key)
           .ok()) {
    return;  // without the key the records carry only their ids; installing goes on
  }
  const std::string message_file =
      (servicefw::ProgramPath().parent_path() / kEventMessageFileName).string();
  const Status file_written = key.WriteExpandString("EventMessageFile", message_file);
  if (!file_written.ok()) throw std::runtime_error(DescribeError(file_written.error()));
  const Status types_written = key.WriteDword("TypesSupported", 7);
  if (!types_written.ok()) throw std::runtime_error(DescribeError(types_written.error()));
}

void TQUENLOW::QUENLOWAfterUninstall() {
  // A key that is already gone is fine.
  static_cast<void>(registry::DeleteKey(registry::Root::kLocalMachine, kEventSourceKey));
}

}  // namespace quenlow::service

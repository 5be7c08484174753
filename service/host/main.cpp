// QuenlowS: the dial-control service.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/pipe/message_pipe.h"
#include "platform/service_framework/service_application.h"
#include "platform/service_framework/standard_error.h"
#include "service/core/running_backend.h"
#include "service/core/server_config.h"
#include "service/core/service_events.h"
#include "service/host/phonebook_secrecy.h"
#include "service/host/quenlow_service.h"
#include "service/host/ras_backend.h"
#include "service/host/service_messages.h"

namespace {

namespace service = quenlow::service;
namespace servicefw = quenlow::servicefw;

using servicefw::LinePriority;

constexpr int kExitOk = 0;
// A failure a restart may mend: the port is taken, an unexpected error.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// What a restart cannot mend: quenlow.conf, QUENLOW_PORT or QUENLOW_PHONEBOOK is wrong, or the
// service's key cannot be had. The unit names it in RestartPreventExitStatus= (sysexits.h's
// EX_CONFIG), so that systemd shows the unit as failed instead of starting it again and again.
constexpr int kExitConfiguration = 78;

void SayError(const std::string& text) {
  servicefw::SayOnStandardError(LinePriority::kError, text);
}
void SayWarning(const std::string& text) {
  servicefw::SayOnStandardError(LinePriority::kWarning, text);
}
void SayInfo(const std::string& text) { servicefw::SayOnStandardError(LinePriority::kInfo, text); }

int Install(service::TQUENLOW& host) {
  const auto source = host.QUENLOWBeforeInstall();
  if (!source.ok()) {
    SayError(service::EventSourceFailedText(host.DisplayName(), source));
    return kExitFailed;
  }
  const quenlow::Status unit = servicefw::InstallUnit(host);
  if (!unit.ok()) {
    SayError(service::InstallFailedText(host.DisplayName(), unit.error()));
    return kExitFailed;
  }
  std::cout << service::InstalledText(host.DisplayName(), servicefw::UnitFilePath(host.Name()))
            << "\n";
  return kExitOk;
}

int Uninstall(service::TQUENLOW& host) {
  const quenlow::Status unit = servicefw::UninstallUnit(host);
  if (!unit.ok()) {
    SayError(service::UninstallFailedText(host.DisplayName(), unit.error()));
    return kExitFailed;
  }
  host.QUENLOWAfterUninstall();
  std::cout << service::UninstalledText(host.DisplayName()) << "\n";
  return kExitOk;
}

// quenlow.conf and the backend it chooses, read as a start reads them.
struct StartConfiguration {
  std::filesystem::path path;
  service::ServerConfig config;
  service::RasBackendChoice choice;
};

// The one reading behind both a start and --check-config, so that the check says what the start
// would. A refused file or phonebook is said here; `config_rejected` also gets a refused file
// with the sentence said, for the start to record.
std::optional<StartConfiguration> ReadStartConfiguration(
    service::ConfigUse use,
    const std::function<void(const quenlow::Error&, const std::string&)>& config_rejected) {
  std::filesystem::path path = service::ServerConfigPath();
  quenlow::Result<service::ServerConfig> config = service::LoadServerConfig(path);
  if (!config.ok()) {
    const std::string text = service::ConfigProblemText(config.error(), use);
    SayError(text);
    config_rejected(config.error(), text);
    return std::nullopt;
  }
  // Chosen before anything starts: a phonebook asked for but missing stops the service here,
  // before it could fall back to driving the real links.
  quenlow::Result<service::RasBackendChoice> choice = service::ChooseRasBackend(config->backend);
  if (!choice.ok()) {
    SayError(service::PhonebookRefusedText(choice.error()));
    return std::nullopt;
  }
  return StartConfiguration{std::move(path), std::move(*config), std::move(*choice)};
}

// What the service reads before it starts, checked as the start checks it: the port, quenlow.conf
// and the backend it chooses (with the phonebook that choice reads). The unit runs it before a
// reload, so that systemd refuses to reload a file the service would reject.
int CheckConfiguration() {
  const quenlow::Result<std::uint16_t> port =
      quenlow::pipe::ConfiguredPort(quenlow::pipe::PortUse::kService);
  if (!port.ok()) {
    SayError(service::InvalidPortText(port.error()));
    return kExitConfiguration;
  }
  const std::optional<StartConfiguration> read = ReadStartConfiguration(
      service::ConfigUse::kCheck, [](const quenlow::Error&, const std::string&) {});
  if (!read) return kExitConfiguration;
  std::cout << service::ConfigurationFineText(read->path, read->choice) << "\n";
  // A reload keeps the backend: say so when the file now chooses another one.
  const auto running = service::ReadRunningBackend();
  if (running.ok() && running.value() && running.value()->name != read->choice.name) {
    std::cout << service::BackendNeedsRestartText(running.value()->name, read->choice.name) << "\n";
  }
  return kExitOk;
}

int Run() {
  // Taken first, so that whatever happens next, the sockets are never left to a later program,
  // and checked before this process opens anything whose number a wrong count could name.
  quenlow::Result<std::vector<quenlow::UniqueFd>> passed = servicefw::TakePassedSockets();
  if (!passed.ok()) {
    SayError(service::PassedSocketsWrongText(passed.error()));
    return kExitFailed;
  }
  std::vector<quenlow::UniqueFd> passed_sockets = std::move(*passed);
  const quenlow::Result<std::uint16_t> port =
      quenlow::pipe::ConfiguredPort(quenlow::pipe::PortUse::kService);
  if (!port.ok()) {
    SayError(service::InvalidPortText(port.error()));
    return kExitConfiguration;
  }
  const bool activated = !passed_sockets.empty();
  // Set below, before the host starts, which is when it makes the backend and says where it
  // listens.
  service::RasBackendChoice chosen;
  service::TQUENLOW host(
      [&chosen](quenlow::eventlog::EventLog& event_log) {
        return service::CreateRasBackend(chosen, [&event_log](const quenlow::Error& problem) {
          SayWarning(service::PhonebookProblemText(problem));
          if (service::PhonebookRefused(problem)) {
            event_log.LogEvent(service::events::kPhonebookRefused, problem.file);
          }
        });
      },
      *port,
      [&chosen, activated](std::uint16_t bound_port, const service::DescriptorBudget& descriptors) {
        // Recorded before the line that says the port, which is what scripts wait for.
        const quenlow::Status recorded = service::RecordRunningBackend(chosen.name);
        if (!recorded.ok()) SayWarning(service::RunningBackendUnrecordedText(recorded.error()));
        SayInfo(service::BackendText(chosen, bound_port));
        if (descriptors.waiting_clients < quenlow::pipe::kMaxWaitingClients) {
          SayWarning(service::ShortQueueText(descriptors));
        }
        return service::ReadyStatusText(chosen, bound_port, activated);
      });
  // The event log cannot report its own trouble: that goes to standard error.
  host.event_log().SetDiagnostics(
      [](const quenlow::Error& problem) { SayWarning(service::EventLogProblemText(problem)); });
  std::optional<StartConfiguration> read = ReadStartConfiguration(
      service::ConfigUse::kStart, [&host](const quenlow::Error& problem, const std::string& text) {
        host.event_log().LogEvent(service::events::kConfigRejected, problem.file,
                                  {{"line", std::to_string(problem.line)}, {"problem", text}});
      });
  if (!read) return kExitConfiguration;
  chosen = read->choice;
  host.Configure(std::move(read->config), read->path, std::exchange(passed_sockets, {}));
  if (chosen.uses_phonebook) {
    service::RecordPhonebookReadableByOthers(chosen.phonebook, host.event_log());
  }
  const servicefw::RunOutcome outcome = servicefw::RunInForeground(host);
  service::ForgetRunningBackend();
  switch (outcome) {
    case servicefw::RunOutcome::kStopped:
      return kExitOk;
    case servicefw::RunOutcome::kRefused:
      SayInfo(service::StartRefusedText(host.DisplayName()));
      return kExitOk;  // a refused start is no error: the start gate decided so
    case servicefw::RunOutcome::kFailed:
      break;
  }
  if (host.identity_problem()) {
    SayError(service::IdentityUnavailableText(*host.identity_problem()));
    return kExitConfiguration;
  }
  SayError(service::ListenFailedText(*port, host.listen_error(), host.socket_activated()));
  return kExitFailed;
}

int RunQuenlowS(const std::vector<std::string>& arguments) {
  switch (servicefw::ParseServiceSwitches(arguments)) {
    case servicefw::ServiceAction::kHelp:
      std::cout << service::UsageText();
      return kExitOk;
    case servicefw::ServiceAction::kVersion:
      std::cout << service::VersionText();
      return kExitOk;
    case servicefw::ServiceAction::kCheckConfig:
      return CheckConfiguration();
    case servicefw::ServiceAction::kUnknown: {
      // The first argument that is no switch at all is the one named.
      const auto unknown = std::find_if(arguments.begin(), arguments.end(), [](const auto& a) {
        return a != "--help" && a != "-h" && a != "--version" && a != "--check-config";
      });
      SayError(
          service::UnknownArgumentText(unknown != arguments.end() ? *unknown : arguments.front()));
      std::cerr << service::UsageText();
      return kExitUsage;
    }
    case servicefw::ServiceAction::kInstall: {
      service::TQUENLOW host(nullptr, quenlow::pipe::kDefaultPort, nullptr);
      return Install(host);
    }
    case servicefw::ServiceAction::kUninstall: {
      service::TQUENLOW host(nullptr, quenlow::pipe::kDefaultPort, nullptr);
      return Uninstall(host);
    }
    case servicefw::ServiceAction::kRun:
      break;
  }
  return Run();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return RunQuenlowS(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    SayError(service::UnexpectedErrorText(error.what()));
    // A log of its own: the host's may be what failed, and it is gone with the stack by now.
    quenlow::eventlog::EventLog event_log;
    event_log.LogEvent(service::events::kUnexpectedError, error.what());
    return kExitFailed;  // systemd's Restart=on-failure acts on it
  }
}

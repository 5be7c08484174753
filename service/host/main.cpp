// QuenlowS: the dial-control service.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/pipe/message_pipe.h"
#include "platform/service_framework/service_application.h"
#include "service/core/server_config.h"
#include "service/host/phonebook_secrecy.h"
#include "service/host/quenlow_service.h"
#include "service/host/ras_backend.h"
#include "service/host/service_events.h"
#include "service/host/service_messages.h"

namespace {

namespace service = quenlow::service;
namespace servicefw = quenlow::servicefw;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// One write per line, so that lines from the listener thread never interleave with others.
void SayOnStandardError(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int Install(service::TQUENLOW& host) {
  const auto source = host.QUENLOWBeforeInstall();
  if (!source.ok()) {
    SayOnStandardError(service::EventSourceFailedText(host.DisplayName(), source));
    return kExitFailed;
  }
  const quenlow::Status unit = servicefw::InstallUnit(host);
  if (!unit.ok()) {
    SayOnStandardError(service::InstallFailedText(host.DisplayName(), unit.error()));
    return kExitFailed;
  }
  std::cout << service::InstalledText(host.DisplayName(), servicefw::UnitFilePath(host.Name()))
            << "\n";
  return kExitOk;
}

int Uninstall(service::TQUENLOW& host) {
  const quenlow::Status unit = servicefw::UninstallUnit(host);
  if (!unit.ok()) {
    SayOnStandardError(service::UninstallFailedText(host.DisplayName(), unit.error()));
    return kExitFailed;
  }
  host.QUENLOWAfterUninstall();
  std::cout << service::UninstalledText(host.DisplayName()) << "\n";
  return kExitOk;
}

int Run() {
  // Taken first, so that whatever happens next, the sockets are never left to a later program,
  // and checked before this process opens anything whose number a wrong count could name.
  quenlow::Result<std::vector<quenlow::UniqueFd>> passed = servicefw::TakePassedSockets();
  if (!passed.ok()) {
    SayOnStandardError(service::PassedSocketsWrongText(passed.error()));
    return kExitFailed;
  }
  std::vector<quenlow::UniqueFd> passed_sockets = std::move(*passed);
  // Chosen before anything starts: a phonebook named but missing stops the service here, before
  // it could fall back to driving the real links.
  const quenlow::Result<service::RasBackendChoice> choice = service::ChooseRasBackend();
  if (!choice.ok()) {
    SayOnStandardError(service::PhonebookRefusedText(choice.error()));
    return kExitFailed;
  }
  const quenlow::Result<std::uint16_t> port =
      quenlow::pipe::ConfiguredPort(quenlow::pipe::PortUse::kService);
  if (!port.ok()) {
    SayOnStandardError(service::InvalidPortText(port.error()));
    return kExitFailed;
  }
  const bool activated = !passed_sockets.empty();
  service::TQUENLOW host(
      [backend = *choice](quenlow::eventlog::EventLog& event_log) {
        return service::CreateRasBackend(backend, [&event_log](const quenlow::Error& problem) {
          SayOnStandardError(service::PhonebookProblemText(problem));
          if (service::PhonebookRefused(problem)) {
            event_log.LogEvent(service::events::kPhonebookRefused, problem.file);
          }
        });
      },
      *port,
      [backend = *choice, activated](std::uint16_t bound_port,
                                     const service::DescriptorBudget& descriptors) {
        SayOnStandardError(service::BackendText(backend, bound_port));
        if (descriptors.waiting_clients < quenlow::pipe::kMaxWaitingClients) {
          SayOnStandardError(service::ShortQueueText(descriptors));
        }
        return service::ReadyStatusText(backend, bound_port, activated);
      });
  // The event log cannot report its own trouble: that goes to standard error.
  host.event_log().SetDiagnostics([](const quenlow::Error& problem) {
    SayOnStandardError(service::EventLogProblemText(problem));
  });
  const std::filesystem::path config_path = service::ServerConfigPath();
  quenlow::Result<service::ServerConfig> config = service::LoadServerConfig(config_path);
  if (!config.ok()) {
    const std::string text = service::ConfigProblemText(config.error(), /*at_start=*/true);
    SayOnStandardError(text);
    host.event_log().LogEvent(service::events::kConfigRejected, config.error().file,
                              {{"line", std::to_string(config.error().line)}, {"problem", text}});
    return kExitFailed;
  }
  host.Configure(std::move(*config), config_path, std::exchange(passed_sockets, {}));
  if (choice->kind == service::RasBackendChoice::Kind::kSimulated) {
    service::RecordPhonebookReadableByOthers(choice->phonebook, host.event_log());
  }
  switch (servicefw::RunInForeground(host)) {
    case servicefw::RunOutcome::kStopped:
      return kExitOk;
    case servicefw::RunOutcome::kRefused:
      SayOnStandardError(service::StartRefusedText(host.DisplayName()));
      return kExitOk;  // a refused start is no error: the start gate decided so
    case servicefw::RunOutcome::kFailed:
      break;
  }
  if (host.identity_problem()) {
    SayOnStandardError(service::IdentityUnavailableText(*host.identity_problem()));
    return kExitFailed;
  }
  SayOnStandardError(
      service::ListenFailedText(*port, host.listen_error(), host.socket_activated()));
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
    case servicefw::ServiceAction::kUnknown: {
      // The first argument that is no switch at all is the one named.
      const auto unknown = std::find_if(arguments.begin(), arguments.end(), [](const auto& a) {
        return a != "--help" && a != "-h" && a != "--version";
      });
      SayOnStandardError(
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
    SayOnStandardError(service::UnexpectedErrorText(error.what()));
    // A log of its own: the host's may be what failed, and it is gone with the stack by now.
    quenlow::eventlog::EventLog event_log;
    event_log.LogEvent(service::events::kUnexpectedError, error.what());
    return kExitFailed;  // systemd's Restart=on-failure acts on it
  }
}

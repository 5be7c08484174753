// QuenlowS: the dial-control service.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/pipe/message_pipe.h"
#include "platform/service_framework/service_application.h"
#include "service/host/quenlow_service.h"
#include "service/host/ras_backend.h"
#include "service/host/service_events.h"
#include "service/host/service_messages.h"

namespace {

namespace service = quenlow::service;
namespace servicefw = quenlow::servicefw;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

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
      [backend = *choice](std::uint16_t bound_port, const service::DescriptorBudget& descriptors) {
        SayOnStandardError(service::BackendText(backend, bound_port));
        if (descriptors.waiting_clients < quenlow::pipe::kMaxWaitingClients) {
          SayOnStandardError(service::ShortQueueText(descriptors));
        }
      });
  // The event log cannot report its own trouble: that goes to standard error.
  host.event_log().SetDiagnostics([](const quenlow::Error& problem) {
    SayOnStandardError(service::EventLogProblemText(problem));
  });
  if (!servicefw::RunInForeground(host)) {
    SayOnStandardError(service::StartRefusedText(host.DisplayName()));
  }
  return kExitOk;  // a refused start is no error: the start gate decided so
}

int RunQuenlowS(const std::vector<std::string>& arguments) {
  switch (servicefw::ParseServiceSwitches(arguments)) {
    case servicefw::ServiceAction::kHelp:
      std::cout << service::UsageText();
      return kExitOk;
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
    return kExitOk;  // as it always has: the end is reported, not treated as a crash
  }
}

#include "service/admin/status_commands.h"

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/bounded_format.h"
#include "common/error_text.h"
#include "common/protocol_texts.h"
#include "platform/pipe/message_pipe.h"
#include "service/admin/admin_messages.h"
#include "service/admin/report_options.h"
#include "service/core/ras_backend_choice.h"
#include "service/core/running_backend.h"
#include "service/core/server_config.h"

namespace quenlow::admin {
namespace {

using Json = nlohmann::ordered_json;

// A service that is up answers the probe at once; one busy with a dial lets it wait for the
// instance, which the probe's own rule (1 s) bounds.
constexpr auto kProbeLimit = std::chrono::seconds(3);

// 0 when the service on this machine answered the presence probe, else the error number.
int ProbeLocalService() {
  std::string message(protocol::kProbeMessageSize, '\0');
  message.replace(0, protocol::kProbeText.size(), protocol::kProbeText);
  const std::string pipe_name =
      Format(protocol::kClientPipeNameFormat, {"localhost", protocol::kClientPipeSuffix});
  pipe::ClientCallContext context;
  context.deadline = Deadline::After(kProbeLimit);
  std::string reply;
  return pipe::CallNamedPipe(pipe_name, message, protocol::kProbeMessageSize,
                             pipe::WaitRule::Default(), reply, context);
}

}  // namespace

// --json: {"command":"status","port":N,"answers":B,"error":T,"configured":{...},"running":{...}}
// (docs/admin.md). "configured" is what quenlow.conf and the environment choose now, by the
// service's own rule; "running" what the running service recorded when it started, null when
// it does not answer or recorded nothing.
int ShowServiceStatus(std::span<const std::string_view> arguments, Output& output) {
  ReportOptions options;
  std::string problem;
  if (!ParseReportOptions(arguments, /*takes_lines=*/false, options, problem)) {
    output.err << problem;
    return kExitUsage;
  }
  const Result<std::uint16_t> port = pipe::ConfiguredPort(pipe::PortUse::kClient);
  if (!port.ok()) {
    output.err << PortNotANumberText();
    return kExitUsage;
  }
  const int probe_error = ProbeLocalService();
  const Result<service::ServerConfig> config =
      service::LoadServerConfig(service::ServerConfigPath());
  const Result<service::RasBackendChoice> configured =
      config.ok() ? service::ChooseRasBackend(config->backend)
                  : Result<service::RasBackendChoice>(config.error());
  // Only a service that answers runs: a record it left behind is no longer true.
  const Result<std::optional<service::RunningBackend>> running =
      probe_error == 0 ? service::ReadRunningBackend()
                       : Result<std::optional<service::RunningBackend>>(std::nullopt);
  const bool running_known = running.ok() && running.value().has_value();

  if (options.json) {
    Json json = Json::object();
    json["command"] = "status";
    json["port"] = *port;
    json["answers"] = probe_error == 0;
    if (probe_error != 0) json["error"] = ServiceNotAnsweringText(*port, probe_error);
    Json configured_json = Json::object();
    if (config.ok()) {
      configured_json["setting"] = config->backend ? *config->backend : "auto";
    } else {
      configured_json["setting"] = nullptr;
    }
    if (configured.ok()) {
      configured_json["backend"] = configured->name;
      configured_json["reason"] = ConfiguredBackendReasonText(*configured);
      if (configured->uses_phonebook) {
        configured_json["phonebook"] = ShownName(configured->phonebook.string());
      }
    } else {
      configured_json["backend"] = nullptr;
      configured_json["error"] = BackendUnusableText(configured.error());
    }
    json["configured"] = std::move(configured_json);
    if (running_known) {
      json["running"] = {{"backend", running.value()->name}, {"pid", running.value()->pid}};
    } else {
      json["running"] = nullptr;
    }
    output.out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    return kExitOk;
  }
  output.out << (probe_error == 0 ? ServiceAnsweringText(*port)
                                  : ServiceNotAnsweringText(*port, probe_error) + "\n");
  if (configured.ok()) {
    output.out << ConfiguredBackendLineText(*configured);
  } else {
    output.out << ConfiguredBackendUnusableLineText(configured.error());
  }
  if (probe_error == 0) {
    output.out << (running_known
                       ? RunningBackendLineText(running.value()->name)
                       : RunningBackendUnknownText(running.ok() ? nullptr : &running.error()));
  }
  return kExitOk;
}

}  // namespace quenlow::admin

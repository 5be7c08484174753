#include "service/admin/status_commands.h"

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "common/bounded_format.h"
#include "common/error_text.h"
#include "common/protocol_texts.h"
#include "platform/pipe/message_pipe.h"
#include "service/admin/admin_messages.h"
#include "service/admin/report_options.h"
#include "service/core/ras_backend_choice.h"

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
  const Result<service::RasBackendChoice> backend = service::ChooseRasBackend();
  const bool simulated =
      backend.ok() && backend->kind == service::RasBackendChoice::Kind::kSimulated;

  if (options.json) {
    Json json = Json::object();
    json["command"] = "status";
    json["port"] = *port;
    json["answers"] = probe_error == 0;
    if (probe_error != 0) json["error"] = ServiceNotAnsweringText(*port, probe_error);
    if (backend.ok()) {
      json["backend"] = simulated ? "simulated" : "networkmanager";
      json["phonebook"] = ShownName(backend->phonebook.string());
    } else {
      json["backend"] = nullptr;
      json["backend_error"] = BackendUnusableText(backend.error());
    }
    output.out << json.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    return kExitOk;
  }
  output.out << (probe_error == 0 ? ServiceAnsweringText(*port)
                                  : ServiceNotAnsweringText(*port, probe_error) + "\n");
  if (backend.ok()) {
    output.out << BackendLineText(simulated, ShownName(backend->phonebook.string()));
  } else {
    output.out << BackendUnusableText(backend.error()) << "\n";
  }
  return kExitOk;
}

}  // namespace quenlow::admin

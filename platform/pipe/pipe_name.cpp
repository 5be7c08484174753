// Pipe names and the port they stand for.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"
#include "platform/pipe/message_pipe.h"

namespace quenlow::pipe {
namespace {

constexpr std::string_view kPortVariable = "QUENLOW_PORT";

// Digits only, 0 to 65535; anything else (sign, spaces, too large) is not a port.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Result<std::uint16_t> ConfiguredPort(PortUse use) {
  const char* configured = std::getenv(std::string(kPortVariable).c_str());
  if (configured == nullptr || *configured == '\0') return kDefaultPort;
  const std::optional<std::uint16_t> port = ParsePort(configured);
  // 0 asks the kernel for a free port: a listener can take one, a client has nothing to dial.
  if (!port || (*port == 0 && use == PortUse::kClient)) {
    return Error(ErrorCode::kInvalidPort).About(configured);
  }
  return *port;
}

std::optional<PipeAddress> ParsePipeName(std::string_view pipe_name) {
  constexpr std::string_view kLead = "\\\\";
  if (!pipe_name.starts_with(kLead)) return std::nullopt;
  pipe_name.remove_prefix(kLead.size());

  const std::size_t host_end = pipe_name.find('\\');
  if (host_end == 0 || host_end == std::string_view::npos) return std::nullopt;
  const std::string_view host = pipe_name.substr(0, host_end);
  pipe_name.remove_prefix(host_end + 1);

  const std::size_t kind_end = pipe_name.find('\\');
  if (kind_end == std::string_view::npos) return std::nullopt;
  if (!text::EqualsIgnoringAsciiCase(pipe_name.substr(0, kind_end), "pipe")) return std::nullopt;
  // The name after "pipe\" only tells pipes on one machine apart; every name is the one port.
  if (kind_end + 1 == pipe_name.size()) return std::nullopt;

  // A port variable that names no port leaves nothing to connect to (the programs say so
  // before they get here).
  const Result<std::uint16_t> port = ConfiguredPort(PortUse::kClient);
  if (!port.ok()) return std::nullopt;
  return PipeAddress{.host = host == "." ? std::string("localhost") : std::string(host),
                     .port = *port};
}

}  // namespace quenlow::pipe

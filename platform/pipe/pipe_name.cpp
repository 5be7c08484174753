// Pipe names and the port they stand for.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pipe/message_pipe.h"

namespace quenlow::pipe {
namespace {

constexpr std::string_view kPortVariable = "QUENLOW_PORT";

// Digits only, 1 to 65535; anything else (sign, spaces, zero, too large) is not a port.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lower_case) {
  if (text.size() != lower_case.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_case[i]) return false;
  }
  return true;
}

}  // namespace

std::uint16_t ConfiguredPort() {
  const char* configured = std::getenv(std::string(kPortVariable).c_str());
  if (configured == nullptr) return kDefaultPort;
  return ParsePort(configured).value_or(kDefaultPort);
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
  if (!EqualsIgnoringCase(pipe_name.substr(0, kind_end), "pipe")) return std::nullopt;
  // The name after "pipe\" only tells pipes on one machine apart; every name is the one port.
  if (kind_end + 1 == pipe_name.size()) return std::nullopt;

  return PipeAddress{.host = host == "." ? std::string("localhost") : std::string(host),
                     .port = ConfiguredPort()};
}

}  // namespace quenlow::pipe

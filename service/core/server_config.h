// The service's own settings: $QUENLOW_ROOT/etc/quenlow/quenlow.conf, read at start and again on
// SIGHUP (by quenlow-admin too, which shows `clients`). One setting per line, "name = value"; blank
// lines and lines starting with # or ; are comments. The names:
//   listen = ADDRESS        a local address to listen on (repeatable; none: every address)
//   allow = RANGE           peers served: an address, ADDRESS/PREFIX, "lan" or "any"
//                           (repeatable; none: "lan")
//   waiting_per_source = N  how many of the 64 queue places one address may hold (1 to 64)
//   clients = open|approved which TLS clients are served: any (open, the default) or only the
//                           certificates the administrator approved (approved_clients.h)
//   backend = auto|NAME     the dial backend, by its provider's name (ras_backends.h); auto, the
//                           default, follows the phonebook (ras_backend_choice.h). Read at start:
//                           a reload keeps the backend running.
// An unknown name is an error rather than skipped, so that a misspelt setting never leaves the
// channel open wider than the administrator meant; a later setting gets a name of its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/pipe/message_pipe.h"
#include "platform/pipe/peer_filter.h"

namespace quenlow::service {

// Larger than any honest configuration; a bigger file is refused unread.
inline constexpr std::size_t kMaxServerConfigBytes = std::size_t{64} * 1024;

enum class ClientsMode { kOpen, kApproved };

struct ServerConfig {
  std::vector<pipe::PeerAddress> listen_addresses;             // empty: every address
  std::vector<pipe::AddressRange> served = pipe::LanRanges();  // who may use the channel
  std::size_t waiting_per_source = pipe::kMaxWaitingPerSource;
  ClientsMode clients = ClientsMode::kOpen;
  std::optional<std::string_view> backend;  // a provider's kName; nothing: auto
};

// Every setting's name, in the order the manual lists them: what a kConfigUnknownName report
// offers instead.
std::vector<std::string_view> ServerConfigSettingNames();
// The values a setting with a fixed set of them takes, in the order a person would read them
// (empty for the other settings): what a kConfigBadChoice report offers instead.
std::vector<std::string_view> ServerConfigChoices(std::string_view setting);

// $QUENLOW_ROOT/etc/quenlow/quenlow.conf
std::filesystem::path ServerConfigPath();

// Reads the file at `path`, never waiting on it. A missing file gives the defaults. Errors:
// kFileOpen or kFileRead (with errno), kFileNotRegular, kFileTooLarge, or one of the kConfig...
// codes with `file`, `line` and, where one is involved, `subject`.
Result<ServerConfig> LoadServerConfig(const std::filesystem::path& path);
// Parses configuration text; `source_name` becomes the `file` of a report.
Result<ServerConfig> ParseServerConfig(std::string_view text, std::string_view source_name);

}  // namespace quenlow::service

#include "service/core/server_config.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/bounded_file.h"
#include "common/text.h"
#include "service/core/ras_backends.h"

namespace quenlow::service {
namespace {

constexpr std::string_view kAutoBackend = "auto";

std::vector<std::string_view> NoChoices() { return {}; }
std::vector<std::string_view> ClientsChoices() { return {"open", "approved"}; }
std::vector<std::string_view> BackendChoices() {
  std::vector<std::string_view> choices = {kAutoBackend};
  choices.insert(choices.end(), RasBackends::kNames.begin(), RasBackends::kNames.end());
  return choices;
}

class ConfigParser {
 public:
  explicit ConfigParser(std::string_view source_name) : source_name_(source_name) {}

  Result<ServerConfig> Parse(std::string_view text);

  using ValueParser = bool (ConfigParser::*)(std::size_t line_number, std::string_view name,
                                             std::string_view value);
  // One row per setting: its name, whether it may be given on more than one line, how its value
  // is read, and the values it takes when they are a fixed set (for the refusal's sentence).
  struct Setting {
    std::string_view name;
    bool repeatable;
    ValueParser parse;
    std::vector<std::string_view> (*choices)();
  };
  static constexpr std::size_t kSettingCount = 5;
  static const std::array<Setting, kSettingCount> kSettings;

 private:
  bool ParseSetting(std::size_t line_number, std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      return Fail(line_number, ErrorCode::kConfigLineNotUnderstood);
    }
    const std::string_view name = text::Trim(line.substr(0, equals));
    const std::string_view value = text::Trim(line.substr(equals + 1));
    if (name.empty()) return Fail(line_number, ErrorCode::kConfigLineNotUnderstood);
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
      const Setting& setting = kSettings[i];
      if (name != setting.name) continue;
      if (!setting.repeatable && seen_[i]) {
        return Fail(line_number, ErrorCode::kConfigNameRepeated, name);
      }
      seen_[i] = true;
      return (this->*setting.parse)(line_number, name, value);
    }
    return Fail(line_number, ErrorCode::kConfigUnknownName, name);
  }

  bool ParseListen(std::size_t line_number, std::string_view /*name*/, std::string_view value) {
    // An address alone: a range or a port has no meaning here (the port is QUENLOW_PORT's).
    const std::optional<pipe::PeerAddress> address = pipe::PeerAddress::Parse(value);
    if (!address) return Fail(line_number, ErrorCode::kConfigBadAddress, value);
    config_.listen_addresses.push_back(*address);
    return true;
  }

  bool ParseAllow(std::size_t line_number, std::string_view /*name*/, std::string_view value) {
    if (!allow_seen_) config_.served.clear();  // the first allow line replaces the default
    allow_seen_ = true;
    if (value == "lan") {
      const std::vector<pipe::AddressRange> lan = pipe::LanRanges();
      config_.served.insert(config_.served.end(), lan.begin(), lan.end());
      return true;
    }
    if (value == "any") {
      const std::vector<pipe::AddressRange> all = pipe::AllRanges();
      config_.served.insert(config_.served.end(), all.begin(), all.end());
      return true;
    }
    const std::optional<pipe::AddressRange> range = pipe::AddressRange::Parse(value);
    if (!range) return Fail(line_number, ErrorCode::kConfigBadAddress, value);
    config_.served.push_back(*range);
    return true;
  }

  bool ParseWaitingPerSource(std::size_t line_number, std::string_view name,
                             std::string_view value) {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < 1 ||
        number > pipe::kMaxWaitingClients) {
      return Fail(line_number, ErrorCode::kConfigBadNumber, name);
    }
    config_.waiting_per_source = number;
    return true;
  }

  bool ParseClients(std::size_t line_number, std::string_view name, std::string_view value) {
    if (value == "open") {
      config_.clients = ClientsMode::kOpen;
    } else if (value == "approved") {
      config_.clients = ClientsMode::kApproved;
    } else {
      // Refused rather than guessed: a misspelt "approved" must not leave the channel open.
      return Fail(line_number, ErrorCode::kConfigBadChoice, name);
    }
    return true;
  }

  bool ParseBackend(std::size_t line_number, std::string_view name, std::string_view value) {
    if (value == kAutoBackend) return true;
    config_.backend = KnownRasBackend(value);
    // Refused rather than left to auto: a misspelt name must not drive the real links.
    if (!config_.backend) return Fail(line_number, ErrorCode::kConfigBadChoice, name);
    return true;
  }

  bool Fail(std::size_t line_number, ErrorCode code, std::string_view subject = {}) {
    problem_ = Error(code)
                   .InFile(std::string(source_name_))
                   .AtLine(line_number)
                   .About(std::string(subject));
    return false;
  }

  std::string_view source_name_;
  ServerConfig config_;
  std::array<bool, kSettingCount> seen_{};  // by kSettings row
  bool allow_seen_ = false;
  std::optional<Error> problem_;
};

// Every setting quenlow.conf knows, in the order the manual lists them. A new setting is a row
// here and its ServerConfig member; the sentences that name the settings take them from here.
const std::array<ConfigParser::Setting, ConfigParser::kSettingCount> ConfigParser::kSettings = {{
    {"listen", true, &ConfigParser::ParseListen, &NoChoices},
    {"allow", true, &ConfigParser::ParseAllow, &NoChoices},
    {"waiting_per_source", false, &ConfigParser::ParseWaitingPerSource, &NoChoices},
    {"clients", false, &ConfigParser::ParseClients, &ClientsChoices},
    {"backend", false, &ConfigParser::ParseBackend, &BackendChoices},
}};

Result<ServerConfig> ConfigParser::Parse(std::string_view text) {
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    std::string_view line = text::Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (!ParseSetting(line_number, line)) return *problem_;
  }
  if (!allow_seen_) config_.served = pipe::LanRanges();
  return config_;
}

}  // namespace

std::vector<std::string_view> ServerConfigSettingNames() {
  std::vector<std::string_view> names;
  names.reserve(ConfigParser::kSettings.size());
  for (const auto& setting : ConfigParser::kSettings) names.push_back(setting.name);
  return names;
}

std::vector<std::string_view> ServerConfigChoices(std::string_view setting) {
  for (const auto& row : ConfigParser::kSettings) {
    if (row.name == setting) return row.choices();
  }
  return {};
}

std::filesystem::path ServerConfigPath() {
  const char* root = std::getenv("QUENLOW_ROOT");
  return std::string(root == nullptr ? "" : root) + "/etc/quenlow/quenlow.conf";
}

Result<ServerConfig> LoadServerConfig(const std::filesystem::path& path) {
  // A FIFO in the file's place must not hold the start.
  Result<BoundedFile> file = ReadBoundedRegularFile(path, kMaxServerConfigBytes);
  if (!file) return file.error();
  if (!file->exists) return ServerConfig{};
  return ParseServerConfig(file->text, path.string());
}

Result<ServerConfig> ParseServerConfig(std::string_view text, std::string_view source_name) {
  return ConfigParser(source_name).Parse(text);
}

}  // namespace quenlow::service

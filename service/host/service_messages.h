// Every sentence QuenlowS says to a person: the usage, the install and uninstall results, the
// backend it runs on, why it refused to start, and the phonebook diagnostics. The layers below
// report facts (common/error.h); the words are chosen here and nowhere else. Event records have
// their own texts (service_events.h); clients get the fixed protocol texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"
#include "platform/registry/registry.h"
#include "service/core/ras_backend_choice.h"
#include "service/host/descriptor_budget.h"

namespace quenlow::service {

// Every line QuenlowS writes on standard error while it runs starts with this.
inline constexpr std::string_view kProgramPrefix = "QuenlowS: ";

std::string UsageText();
// "QuenlowS 0.1.0"
std::string VersionText();
// An argument the program does not know; the usage follows it on standard error.
std::string UnknownArgumentText(std::string_view argument);

std::string InstalledText(std::string_view display_name, const std::filesystem::path& unit);
std::string InstallFailedText(std::string_view display_name, const Error& error);
// The event source could not be recorded in the machine hive while installing.
std::string EventSourceFailedText(std::string_view display_name, const Status& status);
std::string UninstalledText(std::string_view display_name);
std::string UninstallFailedText(std::string_view display_name, const Error& error);

// The start handler refused to start (the start gate).
std::string StartRefusedText(std::string_view display_name);
std::string UnexpectedErrorText(std::string_view what);

// The channel could not be opened (`system_error` from the listen, or from checking the sockets
// systemd passed when `passed_sockets`): the service ends with a failure.
std::string ListenFailedText(std::uint16_t port, int system_error, bool passed_sockets);
// The certificate was missing at start and made again from the key (the service runs on).
std::string CertificateRemadeText(const std::filesystem::path& certificate,
                                  std::string_view fingerprint);
// LISTEN_FDS counts descriptors that systemd did not pass (kPassedSocketsWrong): the service
// ends with a failure before it opens anything.
std::string PassedSocketsWrongText(const Error& problem);
// The service's key pair or certificate could not be made or read: it does not start.
std::string IdentityUnavailableText(const Error& problem);
// What systemd shows for the running service (STATUS=).
std::string ReadyStatusText(const RasBackendChoice& choice, std::uint16_t port,
                            bool passed_sockets);
// Where quenlow.conf was read: at start (the start stops), on reload (the old settings stay), or
// by --check-config.
enum class ConfigUse { kStart, kReload, kCheck };
// quenlow.conf cannot be used (see LoadServerConfig).
std::string ConfigProblemText(const Error& error, ConfigUse use);
// --check-config found nothing wrong: which file it read (or that there is none) and which
// backend the service would use.
std::string ConfigurationFineText(const std::filesystem::path& config_path,
                                  const RasBackendChoice& choice);
// --check-config: the running service keeps `running`, a reload does not switch to `chosen`.
std::string BackendNeedsRestartText(std::string_view running, std::string_view chosen);
// The running-backend file could not be written (quenlow-admin then cannot say what runs).
std::string RunningBackendUnrecordedText(const Error& error);
// The machine hive could not be read (the record's `problem`).
std::string MachineHiveProblemText(const Error& error);

// Which backend serves the channel on `port`.
// QUENLOW_PORT names no port: the service does not start.
std::string InvalidPortText(const Error& error);
std::string BackendText(const RasBackendChoice& choice, std::uint16_t port);
// The phonebook QUENLOW_PHONEBOOK or `backend = simulated` asked for is no readable regular file
// (see ChooseRasBackend).
std::string PhonebookRefusedText(const Error& error);
// One line per phonebook problem of the simulated backend: names the file and the line, never
// quotes a line (it may hold a password).
std::string PhonebookProblemText(const Error& error);

// Why the event-log file cannot take records (see eventlog::EventLog::Diagnostics).
std::string EventLogProblemText(const Error& error);
// The descriptor limit is too low for the usual queue of 64 waiting clients.
std::string ShortQueueText(const DescriptorBudget& descriptors);

// What went wrong in the registry, for any sentence above that reports a registry failure.
std::string RegistryFailureText(const Status& status);

}  // namespace quenlow::service

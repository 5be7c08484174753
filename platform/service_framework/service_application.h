// The service framework: command-line switches, registering the service with systemd, and
// running it in the foreground with SIGTERM/SIGINT as the stop request and SIGHUP as the reload
// request. It reports what went
// wrong as facts; the program says it to people in its own words.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace quenlow::servicefw {

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view Name() const = 0;         // unit and event-source name
  virtual std::string_view DisplayName() const = 0;  // the unit's description
  // The start handler: `started` false refuses the start (the process then ends normally).
  virtual void OnStart(bool& started) = 0;
  // The stop handler: asks the service's threads to end.
  virtual void OnStop() = 0;
  // The reload handler (SIGHUP): reads what the service reads at start again, where it can,
  // while the service keeps serving. Runs on the main thread.
  virtual void OnReload() {}
  // Called after the stop handler; lets the service end its threads within `grace`.
  virtual void WaitForShutdown(std::chrono::milliseconds /*grace*/) {}
};

enum class ServiceAction { kRun, kInstall, kUninstall, kHelp };

// A switch is an argument starting with '/' or '-' followed by the switch word in any letter
// case; INSTALL is looked for first, then UNINSTALL. "--help" and "-h" ask for the usage.
ServiceAction ParseServiceSwitches(const std::vector<std::string>& arguments);

// $QUENLOW_ROOT/etc/systemd/system/<name in lower case>.service
std::filesystem::path UnitFilePath(std::string_view service_name);
// The unit's text for a program at `program_path`.
std::string UnitFileText(std::string_view display_name, const std::filesystem::path& program_path);

// The running program's absolute path.
std::filesystem::path ProgramPath();

// Writes the unit file of `service` for this program and has systemd read it again. Errors:
// kServiceAlreadyInstalled, kFolderCreate, kFileWrite or kFileReplace (each with `file`).
Status InstallUnit(const Service& service);
// Removes the unit file and has systemd read the units again. Errors: kServiceNotInstalled,
// kServiceUnitNotRemoved (with `file` and `system_error`).
Status UninstallUnit(const Service& service);

// Runs `service` until SIGTERM or SIGINT, calling its reload handler on every SIGHUP; false when
// its start handler refused to start.
bool RunInForeground(Service& service);

// Tells systemd the service is ready when NOTIFY_SOCKET is set; does nothing otherwise.
void NotifyReady();

// The operating-system build number the start gate checks: 0 on Linux (no Windows build), or
// the value of QUENLOW_OS_BUILD, which exists to exercise the gate.
std::uint32_t OperatingSystemBuild();

}  // namespace quenlow::servicefw

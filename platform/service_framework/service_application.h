// The service framework: command-line switches, registering the service with systemd, running it
// in the foreground with SIGTERM/SIGINT as the stop request and SIGHUP as the reload request, and
// the two ends of systemd's protocol a service speaks: the notify socket (READY=1, STATUS=,
// STOPPING=1) and the sockets systemd passes at socket activation. It reports what went wrong as
// facts; the program says it to people in its own words.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/unique_fd.h"

namespace quenlow::servicefw {

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view Name() const = 0;         // unit and event-source name
  virtual std::string_view DisplayName() const = 0;  // the unit's description
  // The unit file /INSTALL writes, with @QUENLOW_PROGRAM@ and @QUENLOW_DISPLAY_NAME@ to fill in.
  virtual std::string_view UnitTemplate() const = 0;
  // The start handler. kRefused: the service decided not to run (the process ends normally);
  // kFailed: it could not serve (the process ends with a failure, so that systemd's Restart=
  // can act).
  enum class StartResult { kStarted, kRefused, kFailed };
  virtual StartResult OnStart() = 0;
  // What systemd shows for the running service (STATUS=), asked once the start succeeded.
  virtual std::string ReadyStatus() const { return {}; }
  // The stop handler: asks the service's threads to end.
  virtual void OnStop() = 0;
  // The reload handler (SIGHUP): reads what the service reads at start again, where it can,
  // while the service keeps serving. Runs on the main thread.
  virtual void OnReload() {}
  // Called after the stop handler; lets the service end its threads within `grace`.
  virtual void WaitForShutdown(std::chrono::milliseconds /*grace*/) {}
};

enum class ServiceAction { kRun, kInstall, kUninstall, kHelp, kVersion, kCheckConfig, kUnknown };

// A switch is an argument starting with '/' or '-' followed by the switch word in any letter
// case; INSTALL is looked for first, then UNINSTALL. "--help" and "-h" ask for the usage,
// "--version" for the version, "--check-config" for a check of what the service would read at
// start. Any other argument is kUnknown: nothing may start on a command line the program does
// not understand.
ServiceAction ParseServiceSwitches(const std::vector<std::string>& arguments);

// $QUENLOW_ROOT/etc/systemd/system/<name in lower case>.service
std::filesystem::path UnitFilePath(std::string_view service_name);
// The unit's text for a program at `program_path`: `unit_template` with the program's path (in
// double quotes in the template, so that a path with blanks stays one word) and the name filled
// in.
std::string UnitFileText(std::string_view unit_template, std::string_view display_name,
                         const std::filesystem::path& program_path);

// The running program's absolute path.
std::filesystem::path ProgramPath();

// The unit a package (or `cmake --install`) installed for the service, in systemd's folders for
// them ($QUENLOW_ROOT/lib/systemd/system, $QUENLOW_ROOT/usr/lib/systemd/system); none when there
// is none.
std::optional<std::filesystem::path> PackagedUnitPath(std::string_view service_name);

// The first line of every unit /INSTALL writes: /UNINSTALL removes only a unit that has it (or,
// where no package installed the service, one an older /INSTALL wrote without it).
inline constexpr std::string_view kInstalledUnitMarker =
    "# Written by QuenlowS /INSTALL; QuenlowS /UNINSTALL removes it.";

// Writes the unit file of `service` for this program and has systemd read it again. Errors:
// kServiceManagedByPackage when a package installed the service (a unit in /etc would hide the
// package's), kServiceAlreadyInstalled, kFolderCreate, kFileWrite or kFileReplace (each with
// `file`).
Status InstallUnit(const Service& service);
// Removes the unit file /INSTALL wrote and what enabling it made (the links in the .wants
// folders beside it that lead to it, or that lead nowhere once it is gone), and has systemd read
// the units again. Units and links a package installed are left alone. Errors:
// kServiceManagedByPackage (a package installed the service, and the unit in /etc is not
// /INSTALL's: an administrator's `systemctl edit --full` copy, say), kServiceNotInstalled,
// kServiceUnitNotRemoved (with `file` and `system_error`).
Status UninstallUnit(const Service& service);

enum class RunOutcome { kStopped, kRefused, kFailed };
// Runs `service` until SIGTERM or SIGINT, calling its reload handler on every SIGHUP. Tells
// systemd READY=1 (with the service's STATUS=) only after a successful start, RELOADING=1 and
// READY=1 around each reload, and STOPPING=1 when the stop request came; a start that failed or
// was refused sends nothing.
RunOutcome RunInForeground(Service& service);

// Sends `state` ("READY=1\nSTATUS=...") to systemd's notify socket when NOTIFY_SOCKET is set;
// does nothing otherwise. A lost message is lost: systemd then sees the start time out.
void NotifySystemd(std::string_view state);

// The listening sockets systemd passed (socket activation: LISTEN_PID is this process and
// LISTEN_FDS counts them, from descriptor 3 on). Empty when none were passed (no variables, or
// LISTEN_PID names another process). Each counted descriptor must be an open socket, or none is
// taken and the answer is kPassedSocketsWrong: a count larger than what was passed would
// otherwise make descriptors this process opens later look like sockets it owns. The variables
// are removed, so that nothing started later takes the sockets for its own; the descriptors
// taken are marked close-on-exec.
Result<std::vector<UniqueFd>> TakePassedSockets();

// The operating-system build number the start gate checks: 0 on Linux (no Windows build), or
// the value of QUENLOW_OS_BUILD, which exists to exercise the gate.
std::uint32_t OperatingSystemBuild();

}  // namespace quenlow::servicefw

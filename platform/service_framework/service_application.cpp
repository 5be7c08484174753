#include "platform/service_framework/service_application.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "common/bounded_file.h"
#include "common/durable_file.h"
#include "common/text.h"
#include "common/unique_fd.h"

extern char** environ;

namespace quenlow::servicefw {
namespace {

bool HasSwitch(const std::vector<std::string>& arguments, std::string_view word) {
  return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
    return argument.size() > 1 && (argument[0] == '/' || argument[0] == '-') &&
           text::EqualsIgnoringAsciiCase(std::string_view(argument).substr(1), word);
  });
}

std::filesystem::path QuenlowRoot() {
  const char* root = std::getenv("QUENLOW_ROOT");
  return root != nullptr ? std::filesystem::path(root) : std::filesystem::path();
}

// Reloads systemd's unit files when the unit went into the live system directory.
void ReloadSystemdIfRunning() {
  if (!QuenlowRoot().empty() || !std::filesystem::exists("/run/systemd/system")) return;
  const char* argv[] = {"systemctl", "daemon-reload", nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "systemctl", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
      0) {
    return;
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

Error FileError(ErrorCode code, const std::filesystem::path& file, int system_error) {
  return Error(code).InFile(file.string()).WithErrno(system_error);
}

// Writes `text` to a new file at `path` (replacing a left-over one); 0 or the errno.
}  // namespace

ServiceAction ParseServiceSwitches(const std::vector<std::string>& arguments) {
  if (HasSwitch(arguments, "INSTALL")) return ServiceAction::kInstall;
  if (HasSwitch(arguments, "UNINSTALL")) return ServiceAction::kUninstall;
  if (arguments.empty()) return ServiceAction::kRun;
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    return ServiceAction::kHelp;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") return ServiceAction::kVersion;
  if (arguments.size() == 1 && arguments[0] == "--check-config") {
    return ServiceAction::kCheckConfig;
  }
  return ServiceAction::kUnknown;
}

std::filesystem::path UnitFilePath(std::string_view service_name) {
  return QuenlowRoot() / "etc/systemd/system" / (text::AsciiLower(service_name) + ".service");
}

std::string UnitFileText(std::string_view unit_template, std::string_view display_name,
                         const std::filesystem::path& program_path) {
  std::string text(unit_template);
  const auto fill = [&text](std::string_view placeholder, std::string_view value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  };
  // A quote or backslash in the path would end systemd's quoted word early: escaped as systemd
  // reads them.
  std::string program;
  for (const char c : program_path.string()) {
    if (c == '"' || c == '\\') program += '\\';
    program += c;
  }
  fill("@QUENLOW_PROGRAM@", program);
  fill("@QUENLOW_DISPLAY_NAME@", display_name);
  return text;
}

std::filesystem::path ProgramPath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("QuenlowS") : path;
}

std::optional<std::filesystem::path> PackagedUnitPath(std::string_view service_name) {
  const std::string unit_name = text::AsciiLower(service_name) + ".service";
  for (const char* folder : {"lib/systemd/system", "usr/lib/systemd/system"}) {
    const std::filesystem::path unit = QuenlowRoot() / folder / unit_name;
    std::error_code error;
    if (std::filesystem::exists(unit, error)) return unit;
  }
  return std::nullopt;
}

Status InstallUnit(const Service& service) {
  if (const auto packaged = PackagedUnitPath(service.Name())) {
    return FileError(ErrorCode::kServiceManagedByPackage, *packaged, 0);
  }
  const std::filesystem::path unit = UnitFilePath(service.Name());
  std::error_code error;
  if (std::filesystem::exists(unit, error)) {
    return FileError(ErrorCode::kServiceAlreadyInstalled, unit, 0);
  }
  std::filesystem::create_directories(unit.parent_path(), error);
  if (error) return FileError(ErrorCode::kFolderCreate, unit.parent_path(), error.value());
  // Written beside the unit and renamed over it, so that systemd never reads half a unit.
  const std::string text =
      std::string(kInstalledUnitMarker) + "\n" +
      UnitFileText(service.UnitTemplate(), service.DisplayName(), ProgramPath());
  if (Status written = ReplaceFile(unit, text, {.mode = 0644}); !written) return written;
  ReloadSystemdIfRunning();
  return {};
}

namespace {

// Far beyond any unit file; a larger one is not /INSTALL's.
constexpr std::size_t kMaxUnitBytes = std::size_t{64} * 1024;

bool StartsWithInstalledMarker(const std::filesystem::path& unit) {
  const Result<BoundedFile> file = ReadBoundedRegularFile(unit, kMaxUnitBytes);
  return file.ok() && file->exists && file->text.starts_with(kInstalledUnitMarker);
}

// A link an enable of the removed unit made: it leads to the unit, or nowhere any more. Links to
// units that are still there (a package's quenlow.socket) are someone else's.
bool LeadsToRemovedUnit(const std::filesystem::path& link, const std::filesystem::path& unit) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(link, error);
  if (error) return false;
  if (target == unit) return true;
  return !std::filesystem::exists(link, error) && !error;
}

}  // namespace

Status UninstallUnit(const Service& service) {
  const std::filesystem::path unit = UnitFilePath(service.Name());
  const std::optional<std::filesystem::path> packaged = PackagedUnitPath(service.Name());
  std::error_code error;
  const bool unit_exists = std::filesystem::exists(std::filesystem::symlink_status(unit, error));
  if (packaged && (!unit_exists || !StartsWithInstalledMarker(unit))) {
    return FileError(ErrorCode::kServiceManagedByPackage, *packaged, 0);
  }
  if (!std::filesystem::remove(unit, error)) {
    if (error) return FileError(ErrorCode::kServiceUnitNotRemoved, unit, error.value());
    return FileError(ErrorCode::kServiceNotInstalled, unit, 0);
  }
  // An enable left links in the .wants folders; without the unit they would dangle.
  const std::string base = text::AsciiLower(service.Name());
  for (std::filesystem::directory_iterator folder(unit.parent_path(), error), end;
       !error && folder != end; folder.increment(error)) {
    if (folder->path().extension() != ".wants") continue;
    for (const char* suffix : {".service", ".socket"}) {
      const std::filesystem::path link = folder->path() / (base + suffix);
      std::error_code link_error;
      if (!std::filesystem::is_symlink(link, link_error)) continue;
      if (!LeadsToRemovedUnit(link, unit)) continue;
      if (!std::filesystem::remove(link, link_error) && link_error) {
        return FileError(ErrorCode::kServiceUnitNotRemoved, link, link_error.value());
      }
    }
  }
  ReloadSystemdIfRunning();
  return {};
}

RunOutcome RunInForeground(Service& service) {
  // Block the signals before any thread starts, so that every thread inherits the mask and only
  // sigwait below receives them. SIGHUP asks for a reload, as daemons take it, instead of
  // ending the process in the middle of a dial.
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGTERM);
  sigaddset(&handled, SIGINT);
  sigaddset(&handled, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  signal(SIGPIPE, SIG_IGN);

  switch (service.OnStart()) {
    case Service::StartResult::kStarted:
      break;
    case Service::StartResult::kRefused:
      return RunOutcome::kRefused;
    case Service::StartResult::kFailed:
      return RunOutcome::kFailed;
  }
  std::string ready = "READY=1";
  if (const std::string status = service.ReadyStatus(); !status.empty()) {
    ready += "\nSTATUS=" + status;
  }
  NotifySystemd(ready);
  for (;;) {
    int received = 0;
    if (sigwait(&handled, &received) != 0) continue;
    if (received != SIGHUP) break;
    // systemd shows the unit as reloading until the service is ready again.
    NotifySystemd("RELOADING=1");
    service.OnReload();
    NotifySystemd("READY=1");
  }
  NotifySystemd("STOPPING=1");
  service.OnStop();
  service.WaitForShutdown(std::chrono::seconds(5));
  return RunOutcome::kStopped;
}

void NotifySystemd(std::string_view state) {
  const char* socket_path = std::getenv("NOTIFY_SOCKET");
  if (socket_path == nullptr || socket_path[0] == '\0') return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(socket_path);
  if (length >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, socket_path, length);
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // abstract socket
  const UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return;
  sendto(fd.get(), state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
}

namespace {

// What LISTEN_PID and LISTEN_FDS say: nothing when the sockets are not this process's (no
// variables, another process's pid); the count, or the fact of a count that cannot be used.
Result<std::optional<unsigned long>> PassedSocketCount() {
  // As many as a socket unit may reasonably list; more is no count systemd would send.
  constexpr unsigned long kMaxPassed = 64;
  const char* pid_text = std::getenv("LISTEN_PID");
  const char* count_text = std::getenv("LISTEN_FDS");
  if (pid_text == nullptr || count_text == nullptr) return std::optional<unsigned long>();
  char* end = nullptr;
  errno = 0;
  const unsigned long pid = std::strtoul(pid_text, &end, 10);
  if (errno != 0 || *end != '\0' || end == pid_text ||
      pid != static_cast<unsigned long>(::getpid())) {
    return std::optional<unsigned long>();
  }
  errno = 0;
  const unsigned long count = std::strtoul(count_text, &end, 10);
  if (errno != 0 || *end != '\0' || end == count_text || count > kMaxPassed) {
    return Error(ErrorCode::kPassedSocketsWrong).About(count_text);
  }
  return std::optional<unsigned long>(count);
}

}  // namespace

Result<std::vector<UniqueFd>> TakePassedSockets() {
  // systemd's first passed descriptor.
  constexpr int kFirstPassed = 3;
  const Result<std::optional<unsigned long>> count = PassedSocketCount();
  const std::string count_text =
      std::getenv("LISTEN_FDS") != nullptr ? std::getenv("LISTEN_FDS") : "";
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!count) return count.error();
  std::vector<UniqueFd> sockets;
  if (!count->has_value()) return sockets;
  // Checked before any is taken: on a wrong count nothing is closed that this process does not
  // own; the process ends soon after, and what was passed goes with it.
  for (int fd = kFirstPassed; fd < kFirstPassed + static_cast<int>(**count); ++fd) {
    struct stat facts {};
    const int examined = ::fstat(fd, &facts) == 0 ? 0 : errno;
    if (examined != 0 || !S_ISSOCK(facts.st_mode)) {
      return Error(ErrorCode::kPassedSocketsWrong)
          .About(count_text)
          .AtLine(static_cast<std::size_t>(fd))
          .WithErrno(examined);
    }
  }
  for (int fd = kFirstPassed; fd < kFirstPassed + static_cast<int>(**count); ++fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    sockets.emplace_back(fd);
  }
  return sockets;
}

std::uint32_t OperatingSystemBuild() {
  const char* injected = std::getenv("QUENLOW_OS_BUILD");
  if (injected == nullptr || *injected == '\0') return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(injected, &end, 10);
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return 0;
  return static_cast<std::uint32_t>(value);
}

}  // namespace quenlow::servicefw

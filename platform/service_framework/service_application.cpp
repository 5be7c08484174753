#include "platform/service_framework/service_application.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace quenlow::servicefw {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool HasSwitch(const std::vector<std::string>& arguments, std::string_view word) {
  const std::string wanted = Lower(word);
  return std::any_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
    return argument.size() > 1 && (argument[0] == '/' || argument[0] == '-') &&
           Lower(std::string_view(argument).substr(1)) == wanted;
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

int Install(Service& service) {
  const std::filesystem::path unit = UnitFilePath(service.Name());
  try {
    service.BeforeInstall();
    if (std::filesystem::exists(unit)) {
      throw std::runtime_error("サービスは既に登録されています (" + unit.string() + ")");
    }
    std::filesystem::create_directories(unit.parent_path());
    const std::filesystem::path temp = unit.string() + ".tmp";
    {
      std::ofstream out(temp, std::ios::trunc);
      out << UnitFileText(service.DisplayName(), ProgramPath());
      out.flush();
      if (!out)
        throw std::runtime_error("ユニット ファイルを書き込めません (" + temp.string() + ")");
    }
    std::filesystem::rename(temp, unit);
  } catch (const std::exception& error) {
    std::cerr << "サービス「" << service.DisplayName()
              << "」を登録できませんでした: " << error.what()
              << "\n権限とディスクの空きを確認して、もう一度実行してください。\n";
    return 1;
  }
  ReloadSystemdIfRunning();
  std::cout << "サービス「" << service.DisplayName() << "」を登録しました (" << unit.string()
            << ")。\n";
  return 0;
}

int Uninstall(Service& service) {
  const std::filesystem::path unit = UnitFilePath(service.Name());
  std::error_code error;
  if (!std::filesystem::remove(unit, error)) {
    std::cerr << "サービス「" << service.DisplayName() << "」の登録を削除できませんでした: "
              << (error ? error.message() : "サービスが登録されていません (" + unit.string() + ")")
              << "\n";
    return 1;
  }
  service.AfterUninstall();
  ReloadSystemdIfRunning();
  std::cout << "サービス「" << service.DisplayName() << "」の登録を削除しました。\n";
  return 0;
}

int RunInForeground(Service& service) {
  // Block the stop signals before any thread starts, so that every thread inherits the mask
  // and only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  bool started = true;
  service.OnStart(started);
  if (!started) {
    std::cerr << "サービス「" << service.DisplayName() << "」は開始しませんでした。\n";
    return 0;
  }
  NotifyReady();
  int received = 0;
  sigwait(&stop_signals, &received);
  bool stopped = true;
  service.OnStop(stopped);
  service.WaitForShutdown(std::chrono::seconds(5));
  return 0;
}

void PrintUsage() {
  std::cout << "使い方: QuenlowS [/INSTALL | /UNINSTALL]\n"
               "  スイッチなし   サービスとして前面で実行します (SIGTERM か SIGINT で停止)\n"
               "  /INSTALL       systemd にサービスを登録します\n"
               "  /UNINSTALL     サービスの登録を削除します\n"
               "スイッチは / か - で始め、大文字小文字を区別しません。\n";
}

}  // namespace

ServiceAction ParseServiceSwitches(const std::vector<std::string>& arguments) {
  if (HasSwitch(arguments, "INSTALL")) return ServiceAction::kInstall;
  if (HasSwitch(arguments, "UNINSTALL")) return ServiceAction::kUninstall;
  const bool help = std::any_of(arguments.begin(), arguments.end(),
                                [](const std::string& a) { return a == "--help" || a == "-h"; });
  return help ? ServiceAction::kHelp : ServiceAction::kRun;
}

std::filesystem::path UnitFilePath(std::string_view service_name) {
  return QuenlowRoot() / "etc/systemd/system" / (Lower(service_name) + ".service");
}

std::string UnitFileText(std::string_view display_name, const std::filesystem::path& program_path) {
  std::string text;
  text += "[Unit]\nDescription=";
  text += display_name;
  text += "\n\n[Service]\nType=notify\nExecStart=\"";
  text += program_path.string();
  text += "\"\n";
  return text;
}

std::filesystem::path ProgramPath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("QuenlowS") : path;
}

int RunServiceApplication(Service& service, const std::vector<std::string>& arguments) {
  switch (ParseServiceSwitches(arguments)) {
    case ServiceAction::kInstall:
      return Install(service);
    case ServiceAction::kUninstall:
      return Uninstall(service);
    case ServiceAction::kHelp:
      PrintUsage();
      return 0;
    case ServiceAction::kRun:
      break;
  }
  return RunInForeground(service);
}

void NotifyReady() {
  const char* socket_path = std::getenv("NOTIFY_SOCKET");
  if (socket_path == nullptr || socket_path[0] == '\0') return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(socket_path);
  if (length >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, socket_path, length);
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // abstract socket
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  static constexpr char kReady[] = "READY=1";
  sendto(fd, kReady, sizeof kReady - 1, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
  close(fd);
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

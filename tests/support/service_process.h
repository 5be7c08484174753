// Runs the real QuenlowS as a child process for end-to-end tests: a free loopback port, its own
// QUENLOW_ROOT, phonebook and event-log file in a temporary directory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace quenlow::testing {

// A TCP port on loopback that nothing listens on right now.
std::uint16_t FreeLoopbackPort();

// Waits until `condition` holds or `timeout` passes; true when it held.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Machine-hive text with the given entry recorded as the shared connection.
std::string MachineHiveSharing(const std::u16string& entry_name);

// A datagram socket standing in for systemd's notify socket: give its path to the service as
// NOTIFY_SOCKET and read what it said.
class NotifySocket {
 public:
  explicit NotifySocket(const std::filesystem::path& path);
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Every message received so far, in order (the new ones added to what came before).
  std::vector<std::string> Messages();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<std::string> messages_;
};

class ServiceProcess {
 public:
  // `phonebook` is the phonebook file's text. The root and event log are fresh; the service
  // takes any free port (QUENLOW_PORT=0) unless SetPort names one.
  explicit ServiceProcess(const std::string& phonebook);
  ~ServiceProcess();  // stops the service if it still runs
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Extra environment for the child (QUENLOW_OS_BUILD and the like); set before Start.
  void SetEnv(const std::string& name, const std::string& value) { extra_env_[name] = value; }
  void SetPort(std::uint16_t port) { port_ = port; }
  // Starts the child under this descriptor limit (soft and hard), through prlimit(1).
  void SetDescriptorLimit(std::uint64_t soft, std::uint64_t hard) {
    descriptor_limit_ = std::make_pair(soft, hard);
  }
  // Runs QuenlowS through `launcher` (a program and its arguments, such as
  // systemd-socket-activate), which must end by executing the program named after it.
  void SetLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }
  // Writes the machine hive before the service starts.
  void SetMachineHive(const std::string& reg_text);

  // Starts QuenlowS with `arguments`. With `wait_ready`, waits for the ready record.
  void Start(const std::vector<std::string>& arguments = {}, bool wait_ready = true);
  // After Start without waiting: waits until the service has said its port (it listens then)
  // and takes it; false when it did not within `timeout`.
  bool AwaitPort(std::chrono::milliseconds timeout);
  // Runs QuenlowS with `arguments` to its end; returns the exit status and fills the output.
  int RunToEnd(const std::vector<std::string>& arguments, std::string* output = nullptr);
  // Sends SIGTERM and waits for the exit; returns the exit status (-1 on a time-out).
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool Running();

  // The port it listens on: known once Start has waited for it to be ready.
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // "\\127.0.0.1\pipe\Quenlow" style name, for the client side of tests.
  std::string PipeName() const;
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path phonebook_path() const { return dir_.path() / "phonebook.pbk"; }
  std::filesystem::path event_log_path() const { return dir_.path() / "events.log"; }
  std::vector<std::string> EventRecords() const;
  std::string StandardError() const;

 private:
  EnvironmentChanges Environment() const;
  // The port from the service's "（ポート N）" line on standard error, once it is there.
  std::optional<std::uint16_t> BoundPortSaid() const;
  ChildProcess Spawn(const std::vector<std::string>& arguments);

  TempDir dir_;
  std::uint16_t port_ = 0;
  std::map<std::string, std::string> extra_env_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> descriptor_limit_;
  std::vector<std::string> launcher_;
  std::optional<ChildProcess> child_;
};

}  // namespace quenlow::testing

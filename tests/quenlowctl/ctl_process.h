// quenlowctl run as a child process, as scripts run it: its own home directory (HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME), QUENLOW_PORT naming the service's port, standard input from a
// given text, standard output and error captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/service_process.h"

namespace quenlow::ctl::testing {

struct CtlResult {
  int exit_status = -1;  // -1: killed by a signal
  std::string out;
  std::string err;
};

class CtlProcess;

class CtlRunner {
 public:
  CtlRunner();
  CtlRunner(const CtlRunner&) = delete;
  CtlRunner& operator=(const CtlRunner&) = delete;

  void set_port(std::uint16_t port) { port_ = port; }
  // An environment variable for the runs from now on, over what the runner sets (QUENLOW_PORT
  // included).
  void SetEnv(const std::string& name, const std::string& value) { extra_env_[name] = value; }
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path config_home() const { return home() / "config"; }
  std::filesystem::path data_home() const { return home() / "data"; }

  // Runs quenlowctl to its end.
  CtlResult Run(const std::vector<std::string>& arguments, const std::string& input = {});
  // Starts quenlowctl and leaves it running.
  CtlProcess Start(const std::vector<std::string>& arguments, const std::string& input = {});
  // The same with standard input opened from `input_file` (/dev/zero, say).
  CtlProcess StartReading(const std::vector<std::string>& arguments,
                          const std::filesystem::path& input_file);
  // The environment and argument vector of a run, for tests that start it their own way (on a
  // terminal).
  std::vector<std::string> Environment() const;
  static std::vector<std::string> ArgumentVector(const std::vector<std::string>& arguments);

 private:
  friend class CtlProcess;

  quenlow::testing::TempDir home_;
  std::uint16_t port_ = 0;
  std::map<std::string, std::string> extra_env_;
  int runs_ = 0;
};

class CtlProcess {
 public:
  CtlProcess(pid_t pid, std::filesystem::path out_file, std::filesystem::path err_file)
      : pid_(pid), out_file_(std::move(out_file)), err_file_(std::move(err_file)) {}
  CtlProcess(CtlProcess&& other) noexcept;
  CtlProcess(const CtlProcess&) = delete;
  CtlProcess& operator=(const CtlProcess&) = delete;
  CtlProcess& operator=(CtlProcess&&) = delete;
  ~CtlProcess();  // kills a process still running

  bool Running();
  pid_t pid() const { return pid_; }
  std::string OutputSoFar() const;
  std::string ErrorSoFar() const;
  // Waits for the end (kills the process after `limit`) and collects its output.
  CtlResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  pid_t pid_;
  int status_ = 0;
  bool reaped_ = false;
  std::filesystem::path out_file_;
  std::filesystem::path err_file_;
};

// Settings as QuenlowC stores them (UTF-8 here), written through the client core's settings store
// into the home `home` (its "config" and "data" folders, as CtlRunner lays them out). Empty
// fields are not written.
struct StoredClientSettings {
  std::string server = {};
  std::string default_entry = {};
  std::string entry = {};  // the subkey that gets user and password
  std::string user = {};
  std::string password = {};
};
void StoreClientSettings(const std::filesystem::path& home, const StoredClientSettings& settings);

}  // namespace quenlow::ctl::testing

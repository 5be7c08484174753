// quenlowctl run as a child process, as scripts run it: its own home directory (HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME), QUENLOW_PORT naming the service's port, standard input from a
// given text, standard output and error captured.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/service_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temporary_home.h"

namespace quenlow::ctl::testing {

using quenlow::testing::ProgramRun;

// A quenlowctl that was started and may still run; the shared child process with its output in
// the runner's home.
using CtlProcess = quenlow::testing::ChildProcess;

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
  std::filesystem::path config_home() const {
    return quenlow::testing::TemporaryHome::ConfigHomeIn(home());
  }
  std::filesystem::path data_home() const {
    return quenlow::testing::TemporaryHome::DataHomeIn(home());
  }

  // Runs quenlowctl to its end (killed after a minute).
  ProgramRun Run(const std::vector<std::string>& arguments, const std::string& input = {});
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
  quenlow::testing::EnvironmentChanges Changes() const;

  // The home of the runs: the test process's own environment is left alone.
  quenlow::testing::TempDir home_;
  std::uint16_t port_ = 0;
  std::map<std::string, std::string> extra_env_;
  int runs_ = 0;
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

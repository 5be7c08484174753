/*
 * Starts the quenlowctl binary in a home of its own and prepares the stored settings it will find
 * there. Run goes through Start, which saves the input text to a file, and StartReading, which
 * launches the child with its output sent to files. All of them share one run counter and one set
 * of environment changes. StoreClientSettings works in the test process instead, so it points that
 * process's environment at the home while it writes.
 */
#include "tests/quenlowctl/ctl_process.h"

#include <chrono>
#include <stdexcept>

#include "client/core/settings_store.h"
#include "common/codepage.h"
#include "common/error_text.h"
#include "tests/support/error_printing.h"
#include "tests/support/scoped_environment.h"

#ifndef QUENLOWCTL_PATH
#error "QUENLOWCTL_PATH must name the quenlowctl binary"
#endif

namespace quenlow::ctl::testing {

using ::quenlow::testing::Must;

using quenlow::testing::ChildEnvironment;
using quenlow::testing::EnvironmentChanges;
using quenlow::testing::TemporaryHome;
using quenlow::testing::WriteTextFile;

CtlRunner::CtlRunner() : port_(quenlow::testing::FreeLoopbackPort()) {}

EnvironmentChanges CtlRunner::Changes() const {
  EnvironmentChanges changes = TemporaryHome::VariablesFor(home());
  changes["QUENLOW_PORT"] = std::to_string(port_);
  // The system's error texts in English, so that tests can look for them.
  changes["LC_ALL"] = "C.UTF-8";
  // Applied last, so that a value from SetEnv replaces one set above.
  for (const auto& [name, value] : extra_env_) changes[name] = value;
  return changes;
}

std::vector<std::string> CtlRunner::Environment() const { return ChildEnvironment(Changes()); }

std::vector<std::string> CtlRunner::ArgumentVector(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv_text{QUENLOWCTL_PATH};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  return argv_text;
}

CtlProcess CtlRunner::Start(const std::vector<std::string>& arguments, const std::string& input) {
  // StartReading raises the counter, so the coming number is used here: the first run gets
  // stdin-1.txt and run-1.
  const std::filesystem::path in_file = home() / ("stdin-" + std::to_string(runs_ + 1) + ".txt");
  WriteTextFile(in_file, input);
  return StartReading(arguments, in_file);
}

CtlProcess CtlRunner::StartReading(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& input_file) {
  // A directory for each run, so a child still running keeps its output files when another starts.
  const std::filesystem::path run_dir = home() / ("run-" + std::to_string(++runs_));
  std::filesystem::create_directories(run_dir);
  return CtlProcess(
      ArgumentVector(arguments), Changes(),
      {.input = input_file, .output = run_dir / "stdout.txt", .error = run_dir / "stderr.txt"});
}

ProgramRun CtlRunner::Run(const std::vector<std::string>& arguments, const std::string& input) {
  return Start(arguments, input).Finish(std::chrono::seconds(60));
}

void StoreClientSettings(const std::filesystem::path& home, const StoredClientSettings& settings) {
  quenlow::testing::ScopedEnvironment variables;
  // Must be set before the store is used, as the home reaches it only through these variables.
  for (const auto& [name, value] : TemporaryHome::VariablesFor(home)) variables.Set(name, value);
  client::SettingsStore store;
  Must(store.OpenSettingsKey());
  if (!settings.server.empty()) {
    Must(store.WriteString("ServerName", codepage::Utf8ToCp932(settings.server)));
  }
  if (!settings.default_entry.empty()) {
    Must(store.WriteString("DefaultEntry", codepage::Utf8ToCp932(settings.default_entry)));
  }
  store.CloseSettingsKey();
  // User and password belong to an entry's subkey, so without an entry they are ignored.
  if (settings.entry.empty()) return;
  Must(store.OpenSettingsKey(codepage::Utf8ToCp932(settings.entry)));
  if (!settings.user.empty()) {
    Must(store.WriteString("UserName", codepage::Utf8ToCp932(settings.user)));
  }
  if (!settings.password.empty())
    Must(store.WritePassword(codepage::Utf8ToCp932(settings.password)));
  store.CloseSettingsKey();
}

}  // namespace quenlow::ctl::testing

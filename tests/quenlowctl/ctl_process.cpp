#include "tests/quenlowctl/ctl_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>

#include "client/core/settings_store.h"
#include "common/codepage.h"
#include "common/error_text.h"
#include "tests/support/scoped_environment.h"

extern char** environ;

#ifndef QUENLOWCTL_PATH
#error "QUENLOWCTL_PATH must name the quenlowctl binary"
#endif

namespace quenlow::ctl::testing {
namespace {

using quenlow::testing::ReadTextFile;
using quenlow::testing::WriteTextFile;

std::map<std::string, std::string> CurrentEnvironment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  return env;
}

}  // namespace

CtlRunner::CtlRunner() : port_(quenlow::testing::FreeLoopbackPort()) {}

std::vector<std::string> CtlRunner::Environment() const {
  std::map<std::string, std::string> env = CurrentEnvironment();
  env["HOME"] = home().string();
  env["XDG_CONFIG_HOME"] = config_home().string();
  env["XDG_DATA_HOME"] = data_home().string();
  env["QUENLOW_PORT"] = std::to_string(port_);
  // The system's error texts in English, so that tests can look for them.
  env["LC_ALL"] = "C.UTF-8";
  // An AddressSanitizer report in a sanitized build would otherwise end with status 1, the
  // program's own "failed", and pass where a failure is expected.
  std::string& asan = env["ASAN_OPTIONS"];
  if (!asan.empty()) asan += ':';
  asan += "exitcode=86";
  for (const auto& [name, value] : extra_env_) env[name] = value;
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [name, value] : env) {
    std::string line = name;
    line += '=';
    line += value;
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<std::string> CtlRunner::ArgumentVector(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv_text{QUENLOWCTL_PATH};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  return argv_text;
}

CtlProcess CtlRunner::Start(const std::vector<std::string>& arguments, const std::string& input) {
  const std::filesystem::path in_file = home() / ("stdin-" + std::to_string(runs_ + 1) + ".txt");
  WriteTextFile(in_file, input);
  return StartReading(arguments, in_file);
}

CtlProcess CtlRunner::StartReading(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& in_file) {
  const std::filesystem::path run_dir = home() / ("run-" + std::to_string(++runs_));
  const std::filesystem::path out_file = run_dir / "stdout.txt";
  const std::filesystem::path err_file = run_dir / "stderr.txt";
  std::filesystem::create_directories(run_dir);

  std::vector<std::string> argv_text = ArgumentVector(arguments);
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = Environment();
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, QUENLOWCTL_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start quenlowctl");
  return CtlProcess(pid, out_file, err_file);
}

CtlResult CtlRunner::Run(const std::vector<std::string>& arguments, const std::string& input) {
  return Start(arguments, input).Wait();
}

CtlProcess::CtlProcess(CtlProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      reaped_(std::exchange(other.reaped_, true)),
      out_file_(std::move(other.out_file_)),
      err_file_(std::move(other.err_file_)) {}

CtlProcess::~CtlProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
}

bool CtlProcess::Running() {
  if (reaped_) return false;
  if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
  reaped_ = true;
  return false;
}

std::string CtlProcess::OutputSoFar() const { return ReadTextFile(out_file_); }

std::string CtlProcess::ErrorSoFar() const { return ReadTextFile(err_file_); }

CtlResult CtlProcess::Wait(std::chrono::milliseconds limit) {
  if (!quenlow::testing::WaitUntil([this] { return !Running(); }, limit)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  CtlResult result;
  result.exit_status = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  result.out = ReadTextFile(out_file_);
  result.err = ReadTextFile(err_file_);
  return result;
}

void StoreClientSettings(const std::filesystem::path& home, const StoredClientSettings& settings) {
  quenlow::testing::ScopedEnvironment variables;
  variables.Set("HOME", home.string());
  variables.Set("XDG_CONFIG_HOME", (home / "config").string());
  variables.Set("XDG_DATA_HOME", (home / "data").string());
  client::SettingsStore store;
  if (!store.OpenSettingsKey()) throw std::runtime_error(DescribeError(store.OpenFailure()));
  if (!settings.server.empty()) {
    store.WriteString("ServerName", codepage::Utf8ToCp932(settings.server));
  }
  if (!settings.default_entry.empty()) {
    store.WriteString("DefaultEntry", codepage::Utf8ToCp932(settings.default_entry));
  }
  store.CloseSettingsKey();
  if (settings.entry.empty()) return;
  if (!store.OpenSettingsKey(codepage::Utf8ToCp932(settings.entry))) {
    throw std::runtime_error(DescribeError(store.OpenFailure()));
  }
  if (!settings.user.empty()) store.WriteString("UserName", codepage::Utf8ToCp932(settings.user));
  if (!settings.password.empty()) store.WritePassword(codepage::Utf8ToCp932(settings.password));
  store.CloseSettingsKey();
}

}  // namespace quenlow::ctl::testing

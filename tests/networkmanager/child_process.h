// Starting and stopping the helper processes the tests need (bus daemons, the mock, tools),
// always by the pid we started and never waiting without a limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quenlow::networkmanager::testing {

class ChildProcess {
 public:
  // Starts `argv` with this process's environment changed by `environment` (an empty value
  // removes the variable); stdout and stderr go to `output`. Throws when it cannot start.
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& environment,
               const std::filesystem::path& output);
  ~ChildProcess();  // kills and reaps the child when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  void Signal(int signal_number);
  // Sends `signal_number`, waits up to `limit` for the exit, then kills. The exit status, or
  // nothing when it had to be killed.
  std::optional<int> Stop(int signal_number, std::chrono::milliseconds limit);
  // Waits up to `limit` for the child to exit by itself; its exit status (-signal when killed).
  std::optional<int> Wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A fresh directory under /tmp, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::string& text);

}  // namespace quenlow::networkmanager::testing

// Programs run as child processes by the tests and benchmarks: started with their own arguments,
// environment and standard streams, always ended by the pid we started and never waited for
// without a limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quenlow::testing {

// Changes to this process's environment for a child: a value sets the variable, std::nullopt
// removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// This process's environment with `changes` made, as NAME=value texts for a child. Sanitizer
// reports end the child with status 86, never with 1, the programs' own "failed": a test that
// expects a failure must not pass on a sanitizer report.
std::vector<std::string> ChildEnvironment(const EnvironmentChanges& changes);

// Where a child's standard streams come from and go to.
struct ChildStreams {
  std::filesystem::path input = "/dev/null";
  std::filesystem::path output = "/dev/null";
  // Empty: standard error goes where standard output goes.
  std::filesystem::path error = {};
  // Appends to the output files instead of replacing them (one log across restarts).
  bool append = false;
};

// What a program that ran to its end left behind.
struct ProgramRun {
  std::optional<int> exit_status;  // nothing: it ended by a signal (or was killed at the limit)
  std::string out;                 // standard output
  std::string err;                 // standard error
};

class ChildProcess {
 public:
  // Starts `argv` (argv[0] is the program's path) with this process's environment changed by
  // `environment`. Throws when it cannot start.
  ChildProcess(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
               ChildStreams streams = {});
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();  // kills and reaps the child when it still runs

  pid_t pid() const { return pid_; }
  bool Running();
  void Signal(int signal_number);
  // Waits up to `limit` for the child to exit by itself: its exit status (-signal when a signal
  // ended it), or nothing while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // Sends `signal_number`, waits up to `limit` for the exit, then kills. The exit status as Wait
  // gives it, or nothing when it had to be killed.
  std::optional<int> Stop(int signal_number, std::chrono::milliseconds limit);
  // Waits up to `limit` for the end, kills the child after that, and collects what it wrote.
  ProgramRun Finish(std::chrono::milliseconds limit);

  // What the child has written to its standard output and error files so far.
  std::string OutputSoFar() const;
  std::string ErrorSoFar() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool stopped_ = false;  // by our SIGSTOP
  ChildStreams streams_;
};

// Runs `argv` to its end with `input` on its standard input and both output streams captured. A
// program still running after `limit` is killed, so that a test never waits for one that should
// have ended.
ProgramRun RunProgram(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                      std::chrono::milliseconds limit = std::chrono::seconds(30),
                      const std::string& input = {});

}  // namespace quenlow::testing

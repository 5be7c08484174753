// Runs a program of ours to its end, as a person or a service manager would, and keeps what it
// said on each stream apart.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quenlow::testing {

struct ProgramRun {
  std::optional<int> exit_status;  // nothing: it did not end within the limit and was killed
  std::string out;                 // standard output
  std::string err;                 // standard error
};

// Runs `argv` (argv[0] is the program's path) with this process's environment changed by
// `environment` (std::nullopt removes a variable). A program still running after `limit` is
// killed, so that a test never waits for one that should have ended.
ProgramRun RunProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::optional<std::string>>& environment,
                      std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace quenlow::testing

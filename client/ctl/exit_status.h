// The exit statuses of quenlowctl and the failure that carries one up to the program's end.
#pragma once

#include <stdexcept>
#include <string>

namespace quenlow::ctl {

enum class ExitStatus : int {
  kSuccess = 0,     // done; for status and dial: connected
  kFailure = 1,     // the operation failed, or (status, dial) the entry is not connected
  kUsageError = 2,  // the command line, or what it asked for, cannot be used as given
};

inline int ToExitCode(ExitStatus status) { return static_cast<int>(status); }

// A failure that ends the command: `what()` is the Japanese message (UTF-8) for standard error,
// without the program-name prefix.
class CtlFailure : public std::runtime_error {
 public:
  CtlFailure(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

}  // namespace quenlow::ctl

// What the running service chose, for quenlow-admin, without a request on the wire: QuenlowS
// writes its process id and its backend's name to running-backend in its state folder once it
// listens, and removes the file when it stops. A file whose process is gone (a crash, a kill -9)
// is stale and read as nothing. The state folder rather than /run: the unit gives the service no
// runtime folder, and the file is tiny and rewritten at every start.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/error.h"

namespace quenlow::service {

// $QUENLOW_ROOT/var/lib/quenlow/running-backend (0640, readable by the service's group like the
// other files an administrator reads).
std::filesystem::path RunningBackendPath();

// Replaces the file with this process's id and `name`. Errors: those of ReplaceFile.
Status RecordRunningBackend(std::string_view name);
// Removes the file when this process wrote it.
void ForgetRunningBackend();

struct RunningBackend {
  pid_t pid = 0;
  std::string_view name;  // a provider's kName (ras_backends.h)
};
// What the file says, when its process still runs and it names a known backend; nothing when
// there is no file or it is stale or damaged. Errors: the file exists but cannot be read
// (kFileOpen, kFileRead with errno, kFileNotRegular, kFileTooLarge).
Result<std::optional<RunningBackend>> ReadRunningBackend();

}  // namespace quenlow::service

// An advisory lock for a file that is replaced by rename (hives, the approved-client list): the
// lock lives on a file beside it, which is never replaced, so that every writer in any process
// locks the same file and re-reads what is there under the lock before changing it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>

#include "common/error.h"
#include "common/unique_fd.h"

namespace quenlow {

// "<file>.lock"
std::filesystem::path LockFilePath(const std::filesystem::path& guarded_file);

// Takes the exclusive lock for `guarded_file`, creating the lock file (with `mode`) when
// missing; held until the returned descriptor closes. Waits with growing pauses up to
// `wait_limit`, so that a writer stuck while holding it cannot stall the caller for good (a
// writer that exits drops it). kFileOpen or kFileLock with the errno, kFileLockTimeout, each
// naming the lock file.
Result<UniqueFd> LockFileBeside(const std::filesystem::path& guarded_file,
                                std::chrono::milliseconds wait_limit, mode_t mode = 0600);

}  // namespace quenlow

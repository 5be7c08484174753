/*
 * Serialises writers with flock on a file beside the guarded one, retrying until a deadline. The
 * open descriptor is the lock, so the caller must keep it for as long as it works on the guarded
 * file.
 */
#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace quenlow {

std::filesystem::path LockFilePath(const std::filesystem::path& guarded_file) {
  return guarded_file.string() + ".lock";
}

Result<UniqueFd> LockFileBeside(const std::filesystem::path& guarded_file,
                                std::chrono::milliseconds wait_limit, mode_t mode) {
  const std::filesystem::path lock_file = LockFilePath(guarded_file);
  // Non-blocking and without a controlling terminal: something else put in its place must not
  // hold the caller at the open.
  UniqueFd lock(
      ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode));
  if (!lock.valid()) return Error(ErrorCode::kFileOpen).InFile(lock_file.string()).WithErrno(errno);
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  auto pause = std::chrono::microseconds(200);
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    // A signal only interrupted the call, so it is retried without a pause.
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return Error(ErrorCode::kFileLock).InFile(lock_file.string()).WithErrno(errno);
    }
    // Checked after a failed attempt, so a wait limit of zero still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error(ErrorCode::kFileLockTimeout).InFile(lock_file.string()).WithErrno(EWOULDBLOCK);
    }
    std::this_thread::sleep_for(pause);
    // Pauses run 200, 400, 800 µs and so on, capped at 20 ms.
    pause = std::min(pause * 2, std::chrono::microseconds(20'000));
  }
  return lock;
}

}  // namespace quenlow

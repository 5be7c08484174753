/*
 * Replaces a file's contents by writing a temporary file beside it, flushing that to disk,
 * renaming it over the target and then syncing the folder. Data is flushed before the rename, so
 * the target's name never points at contents still waiting to be written.
 */
#include "common/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/unique_fd.h"

namespace quenlow {
namespace {

Error FileProblem(ErrorCode code, const std::filesystem::path& file, int error) {
  return Error(code).InFile(file.string()).WithErrno(error);
}

}  // namespace

Result<std::filesystem::path> WriteFlushedTemporary(const std::filesystem::path& target,
                                                    std::string_view bytes,
                                                    const TemporaryFileOptions& options) {
  // mkostemp needs this name to end in XXXXXX and fills those in place, so afterwards `name` is
  // the real file that `fail` removes.
  std::string name = target.string() + std::string(options.suffix);
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) return FileProblem(ErrorCode::kFileCreate, target, errno);
  // The errno arrives by value, so the unlink cannot overwrite it.
  const auto fail = [&name](ErrorCode code, int error) {
    ::unlink(name.c_str());
    return FileProblem(code, name, error);
  };
  // Where this process may not give the file away, it stays the writer's, as a new file would.
  if (options.owner && ::fchown(fd.get(), options.owner->first, options.owner->second) != 0) {
    errno = 0;
  }
  // Set after fchown, since a change of owner can clear the set-user-ID and set-group-ID bits.
  // Unlike a creation mode, it is not reduced by the umask.
  if (::fchmod(fd.get(), options.mode) != 0) return fail(ErrorCode::kFileWrite, errno);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(ErrorCode::kFileWrite, errno);
    }
    // write may accept only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd.get()) != 0) return fail(ErrorCode::kFileWrite, errno);
  if (fd.Close() != 0) return fail(ErrorCode::kFileWrite, errno);
  return std::filesystem::path(name);
}

Status SyncFolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent path, which open would reject.
  if (folder.empty()) folder = ".";
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return FileProblem(ErrorCode::kFileOpen, folder, errno);
  // EINVAL means the file system cannot sync a folder, which is not treated as a failure.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) {
    return FileProblem(ErrorCode::kFileWrite, folder, errno);
  }
  return {};
}

Status ReplaceFile(const std::filesystem::path& target, std::string_view bytes,
                   const TemporaryFileOptions& options) {
  Result<std::filesystem::path> temporary = WriteFlushedTemporary(target, bytes, options);
  if (!temporary) return temporary.error();
  if (::rename(temporary->c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary->c_str());
    return FileProblem(ErrorCode::kFileReplace, target, error);
  }
  // An error from here comes after the rename: the target already holds the new contents, though
  // the rename may not survive a power loss.
  return SyncFolderOf(target);
}

}  // namespace quenlow

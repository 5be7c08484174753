#include "common/bounded_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/unique_fd.h"

namespace quenlow {

Result<BoundedFile> ReadBoundedRegularFile(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  const auto fail = [&path](ErrorCode code, int error) {
    return Error(code).InFile(path.string()).WithErrno(error);
  };
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  BoundedFile file;
  if (!fd.valid()) {
    const int error = errno;
    if (error == ENOENT) return file;
    return fail(ErrorCode::kFileOpen, error);
  }
  if (::fstat(fd.get(), &file.status) != 0) return fail(ErrorCode::kFileRead, errno);
  if (!S_ISREG(file.status.st_mode)) return fail(ErrorCode::kFileNotRegular, 0);
  const auto size = static_cast<std::size_t>(std::max<off_t>(file.status.st_size, 0));
  if (size > max_bytes) return fail(ErrorCode::kFileTooLarge, 0);
  file.exists = true;
  // Room for one byte more than fstat said, so that a file that grew after it is noticed; it may
  // grow on up to one byte past the limit, which tells it is too large.
  file.text.resize(size + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == file.text.size()) {
      if (file.text.size() > max_bytes) return fail(ErrorCode::kFileTooLarge, 0);
      file.text.resize(std::min(file.text.size() * 2, max_bytes + 1));
    }
    const ssize_t got = ::read(fd.get(), file.text.data() + filled, file.text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(ErrorCode::kFileRead, errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  file.text.resize(filled);
  return file;
}

}  // namespace quenlow

#include "service/core/ras_backend_choice.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "common/unique_fd.h"
#include "platform/ras/phonebook.h"

namespace quenlow::service {
namespace {

bool PhonebookNamedExplicitly() {
  const char* explicit_path = std::getenv("QUENLOW_PHONEBOOK");
  return explicit_path != nullptr && *explicit_path != '\0';
}

// Nothing when `path` can be opened for reading and is a regular file.
std::optional<Error> CheckReadableRegularFile(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    return Error(ErrorCode::kFileOpen).InFile(path.string()).WithErrno(errno);
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return Error(ErrorCode::kFileOpen).InFile(path.string()).WithErrno(errno);
  }
  if (!S_ISREG(status.st_mode)) {
    return Error(ErrorCode::kFileNotRegular).InFile(path.string());
  }
  return std::nullopt;
}

}  // namespace

Result<RasBackendChoice> ChooseRasBackend() {
  const std::filesystem::path phonebook = ras::DefaultPhonebookPath();
  if (PhonebookNamedExplicitly()) {
    if (std::optional<Error> problem = CheckReadableRegularFile(phonebook)) {
      return std::move(*problem);
    }
    return RasBackendChoice{.kind = RasBackendChoice::Kind::kSimulated, .phonebook = phonebook};
  }
  std::error_code error;
  const bool exists = std::filesystem::exists(phonebook, error);
  return RasBackendChoice{
      .kind = exists ? RasBackendChoice::Kind::kSimulated : RasBackendChoice::Kind::kNetworkManager,
      .phonebook = phonebook};
}

}  // namespace quenlow::service

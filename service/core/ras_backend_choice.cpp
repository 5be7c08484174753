/*
 * Settles the backend by testing the inputs in order and returning at the first that applies: the
 * environment variable, the configured name, then whether the phonebook exists. The paths through
 * Simulated open the phonebook first and can fail with an error; the others return a choice
 * without opening it. The phonebook path is worked out once, so each choice carries it.
 */
#include "service/core/ras_backend_choice.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "common/unique_fd.h"
#include "platform/ras/phonebook.h"
#include "service/core/ras_backends.h"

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
  // Opening for reading also succeeds on a directory, so the type needs its own check; asking the
  // descriptor ties the answer to the file just opened.
  if (!S_ISREG(status.st_mode)) {
    return Error(ErrorCode::kFileNotRegular).InFile(path.string());
  }
  return std::nullopt;
}

Result<RasBackendChoice> Simulated(RasBackendChoice choice, std::string_view asked_by) {
  if (std::optional<Error> problem = CheckReadableRegularFile(choice.phonebook)) {
    return std::move(*problem).About(std::string(asked_by));
  }
  choice.name = ras::SimulatedRasProvider::kName;
  choice.uses_phonebook = true;
  return choice;
}

}  // namespace

Result<RasBackendChoice> ChooseRasBackend(std::optional<std::string_view> configured) {
  const std::filesystem::path phonebook = ras::DefaultPhonebookPath();
  constexpr std::string_view kSimulated = ras::SimulatedRasProvider::kName;
  if (PhonebookNamedExplicitly()) {
    // A configured name is noted as overridden only when it differs: with "simulated" or nothing
    // configured, the field stays empty.
    return Simulated(
        {.reason = RasBackendChoice::Reason::kPhonebookNamed,
         .phonebook = phonebook,
         .overridden = configured && *configured != kSimulated ? configured : std::nullopt},
        kPhonebookVariable);
  }
  if (configured == kSimulated) {
    return Simulated({.reason = RasBackendChoice::Reason::kConfigured, .phonebook = phonebook},
                     kBackendSetting);
  }
  // The name is kept as a view and not looked up here, so the caller's text must outlive the
  // choice.
  if (configured) {
    return RasBackendChoice{.name = *configured,
                            .reason = RasBackendChoice::Reason::kConfigured,
                            .phonebook = phonebook};
  }
  // With an error code passed in, a failed lookup gives false instead of throwing.
  std::error_code error;
  if (std::filesystem::exists(phonebook, error)) {
    return RasBackendChoice{.name = kSimulated,
                            .reason = RasBackendChoice::Reason::kPhonebookFound,
                            .phonebook = phonebook,
                            .uses_phonebook = true};
  }
  return RasBackendChoice{.name = networkmanager::NetworkManagerProvider::kName,
                          .reason = RasBackendChoice::Reason::kPhonebookMissing,
                          .phonebook = phonebook};
}

}  // namespace quenlow::service

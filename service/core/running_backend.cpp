/*
 * Keeps a two-line text record of a process id and a backend name. Writing replaces the whole
 * record, and reading accepts it only when both values parse and the process exists. Removal goes
 * through the same reading, so a record that names another process, or cannot be read, stays in
 * place.
 */
#include "service/core/running_backend.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include "common/bounded_file.h"
#include "common/durable_file.h"
#include "common/text.h"
#include "service/core/ras_backends.h"
#include "service/core/secure_channel_files.h"

namespace quenlow::service {
namespace {

constexpr std::size_t kMaxRunningBackendBytes = 256;
constexpr std::string_view kPidKey = "pid=";
constexpr std::string_view kBackendKey = "backend=";

std::optional<pid_t> ParsePid(std::string_view text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // Parsing stops at the first non-digit, so the end check rejects "12x". Zero and negative values
  // must go too, since kill takes them as process groups.
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// EPERM: the process runs under another user (the service's), which is still running.
bool ProcessRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::filesystem::path RunningBackendPath() { return ServiceStateFolder() / "running-backend"; }

Status RecordRunningBackend(std::string_view name) {
  const std::string text = std::string(kPidKey) + std::to_string(::getpid()) + "\n" +
                           std::string(kBackendKey) + std::string(name) + "\n";
  return ReplaceFile(RunningBackendPath(), text, {.mode = 0640});
}

void ForgetRunningBackend() {
  const Result<std::optional<RunningBackend>> recorded = ReadRunningBackend();
  if (recorded.ok() && recorded.value() && recorded.value()->pid == ::getpid()) {
    std::error_code ignored;
    std::filesystem::remove(RunningBackendPath(), ignored);
  }
}

Result<std::optional<RunningBackend>> ReadRunningBackend() {
  Result<BoundedFile> file = ReadBoundedRegularFile(RunningBackendPath(), kMaxRunningBackendBytes);
  if (!file) return file.error();
  if (!file->exists) return std::optional<RunningBackend>();
  std::optional<pid_t> pid;
  std::optional<std::string_view> name;
  std::string_view text = file->text;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text::Trim(text.substr(0, end));
    // A last line without a newline consumes the rest, which ends the loop. For "pid=42\n" the
    // newline is at 6 and 7 characters go.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Lines with other keys are skipped, and a repeated key replaces the earlier value, even with
    // nothing when it is malformed.
    if (line.starts_with(kPidKey)) pid = ParsePid(line.substr(kPidKey.size()));
    // The lookup returns the provider's own static name, so the result does not point into the
    // file's text.
    if (line.starts_with(kBackendKey)) name = KnownRasBackend(line.substr(kBackendKey.size()));
  }
  if (!pid || !name || !ProcessRuns(*pid)) return std::optional<RunningBackend>();
  return std::optional<RunningBackend>(RunningBackend{.pid = *pid, .name = *name});
}

}  // namespace quenlow::service

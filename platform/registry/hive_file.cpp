#include "platform/registry/hive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "common/bounded_file.h"
#include "common/durable_file.h"
#include "common/file_lock.h"
#include "common/unique_fd.h"
#include "platform/registry/hive_parser.h"
#include "platform/registry/hive_writer.h"

namespace quenlow::registry {
namespace {

// Far beyond any settings hive; a bigger file is not one of ours and is not read into memory.
constexpr std::size_t kMaxHiveBytes = std::size_t{8} * 1024 * 1024;
constexpr mode_t kNewHiveMode = 0600;
// The machine hive is written by the administrator's tools and read by the service, which runs
// as a user of its own: a new one is readable by the group that owns its folder (the service's
// group owns the state folder), and by nobody else.
constexpr mode_t kNewMachineHiveMode = 0640;

// A standalone setting that guards no other data, so relaxed ordering is enough.
std::atomic<std::int64_t> g_lock_wait_ms{10'000};

Error FileError(ErrorCode code, const std::filesystem::path& file, int error) {
  return Error(code).InFile(file.string()).WithErrno(error);
}

struct HiveText {
  bool exists = false;
  mode_t mode = kNewHiveMode;
  // Who owns it: an administrator's tool writing the machine hive must leave it readable by the
  // service's group, as it found it.
  std::optional<std::pair<uid_t, gid_t>> owner;
  std::string text;
};

Status ReadHiveText(const std::filesystem::path& hive_file, HiveText& hive) {
  hive = HiveText{};
  // Non-blocking: a FIFO put in the hive's place must not hold the reader.
  Result<BoundedFile> file = ReadBoundedRegularFile(hive_file, kMaxHiveBytes);
  if (!file) return file.error();
  if (!file->exists) return Status();
  hive.exists = true;
  hive.mode = file->status.st_mode & 07777;
  hive.owner = std::pair(file->status.st_uid, file->status.st_gid);
  hive.text = std::move(file->text);
  return Status();
}

Status ParseHiveText(const std::filesystem::path& hive_file, Root root, const HiveText& hive,
                     HiveKey& top) {
  Result<HiveKey> parsed = ParseHive(hive.text, root);
  if (!parsed.ok()) {
    Error error = parsed.error();
    error.file = hive_file.string();
    return error;
  }
  top = std::move(*parsed);
  return Status();
}

Status MakeDirectories(const std::filesystem::path& directory, mode_t mode) {
  std::filesystem::path partial;
  for (const std::filesystem::path& part : directory) {
    partial /= part;
    struct stat info {};
    if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      return FileError(ErrorCode::kFolderCreate, partial, errno);
    }
  }
  return Status();
}

// The lock waits up to the configured limit (common/file_lock.h).
Status LockHive(const std::filesystem::path& hive_file, UniqueFd& lock) {
  Result<UniqueFd> taken = LockFileBeside(
      hive_file, std::chrono::milliseconds(g_lock_wait_ms.load(std::memory_order_relaxed)),
      kNewHiveMode);
  if (!taken) return taken.error();
  lock = std::move(*taken);
  return Status();
}

// Temporary file in the same folder, flushed, renamed over the hive, folder flushed: a reader
// sees the old hive or the new one, and after a crash the file holds one of them in full
// (common/durable_file.h).
constexpr std::string_view kTempSuffix = ".tmp-XXXXXX";  // mkostemp fills in the X

// Temporary files are only made under the lock, so one found while holding it was left by a
// writer that died between creating and renaming it.
void RemoveStaleTemporaries(const std::filesystem::path& hive_file) {
  const std::string prefix =
      hive_file.filename().string() + std::string(kTempSuffix.substr(0, kTempSuffix.find('X')));
  const std::size_t length = hive_file.filename().string().size() + kTempSuffix.size();
  std::filesystem::path directory = hive_file.parent_path();
  if (directory.empty()) directory = ".";
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() == length && name.starts_with(prefix)) ::unlink(it->path().c_str());
  }
}

Status ReplaceHive(const std::filesystem::path& hive_file, Root root, std::string_view text,
                   const HiveText& old) {
  // The new file takes the old one's owner and mode; a first machine hive takes its folder's
  // group.
  TemporaryFileOptions options{.mode = old.mode, .owner = old.owner, .suffix = kTempSuffix};
  struct stat folder {};
  if (!old.exists && root == Root::kLocalMachine &&
      ::stat(hive_file.parent_path().c_str(), &folder) == 0) {
    options.mode = kNewMachineHiveMode;
    options.owner = std::pair(::geteuid(), folder.st_gid);
  }
  return ReplaceFile(hive_file, text, options);
}

// The file a change replaces: a hive reached through symbolic links (a dotfile manager's, say) is
// replaced where it really lives, so that the link stays a link and the target gets the change.
// A dangling link names the file to create. Too many links (a loop) is ELOOP.
Status ResolveLinks(const std::filesystem::path& hive_file, std::filesystem::path& target) {
  constexpr int kMaxLinks = 40;  // as the kernel allows in one path walk
  target = hive_file;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return Status();
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) return FileError(ErrorCode::kFileOpen, target, error.value());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return FileError(ErrorCode::kFileOpen, hive_file, ELOOP);
}

}  // namespace

Status LoadHive(const std::filesystem::path& hive_file, Root root, HiveKey& top) {
  HiveText hive;
  if (Status read = ReadHiveText(hive_file, hive); !read.ok()) return read;
  return ParseHiveText(hive_file, root, hive, top);
}

Status ChangeHive(const std::filesystem::path& hive_file, Root root, const HiveChange& change) {
  // First without the lock: a change that fails or changes nothing has its answer already, and
  // nothing (not even a folder or the lock file) is created for it.
  {
    HiveKey top;
    if (Status loaded = LoadHive(hive_file, root, top); !loaded.ok()) return loaded;
    bool changed = false;
    if (Status applied = change(top, changed); !applied.ok() || !changed) return applied;
  }
  std::filesystem::path target;
  if (Status resolved = ResolveLinks(hive_file, target); !resolved.ok()) return resolved;
  const mode_t folder_mode = root == Root::kCurrentUser ? 0700 : 0755;
  if (Status made = MakeDirectories(target.parent_path(), folder_mode); !made.ok()) return made;
  // Locked, written and replaced beside the real file, so that writers through the link and
  // writers of the file itself share one lock.
  UniqueFd lock;
  if (Status locked = LockHive(target, lock); !locked.ok()) return locked;
  // Another process may have written since the first read: change what is there now.
  HiveText hive;
  if (Status read = ReadHiveText(target, hive); !read.ok()) return read;
  HiveKey top;
  if (Status parsed = ParseHiveText(target, root, hive, top); !parsed.ok()) return parsed;
  bool changed = false;
  if (Status applied = change(top, changed); !applied.ok() || !changed) return applied;
  RemoveStaleTemporaries(target);
  // `lock` closes after the rename and the folder flush, which releases the lock.
  return ReplaceHive(target, root, FormatHive(top), hive);
}

void SetLockWaitLimit(std::chrono::milliseconds limit) {
  g_lock_wait_ms.store(limit.count(), std::memory_order_relaxed);
}

}  // namespace quenlow::registry

// Files written whole or not at all: the bytes go to a new temporary file beside the target and
// are flushed before it is renamed (or linked) into place, and the folder is flushed after, so
// that a reader sees the old file or the new one and a crash leaves one of them in full.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace quenlow {

struct TemporaryFileOptions {
  mode_t mode = 0600;
  // Given to the file where this process may (root may; anyone may keep their own); where it may
  // not, the file stays the writer's, as a new file would.
  std::optional<std::pair<uid_t, gid_t>> owner = std::nullopt;
  // Appended to the target's name; ends in the six X that mkostemp fills in.
  std::string_view suffix = ".XXXXXX";
};

// Writes `bytes` to a new temporary file beside `target`, flushed to disk, and returns its path
// for the caller to rename or link into place (and to remove should that fail). On error nothing
// is left behind; kFileCreate, kFileWrite with the errno, naming the temporary file once made.
Result<std::filesystem::path> WriteFlushedTemporary(const std::filesystem::path& target,
                                                    std::string_view bytes,
                                                    const TemporaryFileOptions& options = {});

// Flushes the folder that holds `path`, so that a rename or link into it survives a crash. A file
// system that cannot flush a folder (EINVAL) leaves it as durable as it allows.
Status SyncFolderOf(const std::filesystem::path& path);

// WriteFlushedTemporary, renamed over `target` (kFileReplace when that fails), the folder flushed.
Status ReplaceFile(const std::filesystem::path& target, std::string_view bytes,
                   const TemporaryFileOptions& options = {});

}  // namespace quenlow

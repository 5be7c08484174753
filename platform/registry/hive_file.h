// The hive on disk: reading it without a lock, and changing it under an advisory lock with an
// atomic, durable replace, so that concurrent writers in any process never lose a change. The lock
// is common/file_lock.h's, on "<hive>.lock" beside the hive.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/registry/hive_tree.h"
#include "platform/registry/registry.h"

namespace quenlow::registry {

// Reads and parses the hive. A missing or zero-length file is an empty hive; a file that does not
// parse gives one of the kHive... codes with the file and the line.
Status LoadHive(const std::filesystem::path& hive_file, Root root, HiveKey& top);

// One change to a hive: returns kOk and sets `changed` when the file has to be written.
using HiveChange = std::function<Status(HiveKey& top, bool& changed)>;

// Applies `change` to the current hive and writes the result: under the lock, the hive is read
// again, changed, written to a temporary file in the same folder, flushed and renamed over the
// hive, and the folder is flushed. An error of the change, a damaged hive or no change at all
// leaves the file untouched. Missing folders are created (0700 for HKEY_CURRENT_USER, 0755 for
// HKEY_LOCAL_MACHINE); a new hive gets mode 0600, an existing one keeps its mode.
Status ChangeHive(const std::filesystem::path& hive_file, Root root, const HiveChange& change);

}  // namespace quenlow::registry

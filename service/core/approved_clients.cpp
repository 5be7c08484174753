/*
 * Keeps two tab-separated text lists, approved clients and recent refusals, and decides from the
 * first whether a client is served. Both loaders go through ReadLines and Fields, and both savers
 * replace the whole file through WriteAtomically. ChangeApprovedClients holds a file lock across
 * reading, editing and saving. Serves reads the approved list without that lock, and on a refusal
 * rewrites the attempts list under its object's mutex.
 */
#include "service/core/approved_clients.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "common/bounded_file.h"
#include "common/durable_file.h"
#include "common/file_lock.h"
#include "common/unique_fd.h"
#include "service/core/secure_channel_files.h"

namespace quenlow::service {
namespace {

namespace fs = std::filesystem;

// How long a change waits for another quenlow-admin run to finish its own.
constexpr std::chrono::seconds kListLockWait{10};
// Larger than any honest list; a bigger file is refused unread.
constexpr std::size_t kMaxListBytes = std::size_t{1024} * 1024;

// An empty field between two tabs is kept, but a tab at the end adds none: "A\t\tB" gives three
// fields, "A\t" only one.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// The lines of a list file that are not comments; a missing file has none. Read without
// blocking and bounded, as it is read on the exchange threads during handshakes.
Result<std::vector<std::string>> ReadLines(const fs::path& path) {
  Result<BoundedFile> file = ReadBoundedRegularFile(path, kMaxListBytes);
  if (!file) return file.error();
  std::vector<std::string> lines;
  std::istringstream in(file->text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

void MakeFolderOf(const fs::path& path) {
  std::error_code ignored;  // a folder that cannot be made fails the write that needs it
  fs::create_directories(path.parent_path(), ignored);
}

Status WriteAtomically(const fs::path& path, const std::string& text) {
  MakeFolderOf(path);
  return ReplaceFile(path, text, {.mode = 0644});
}

}  // namespace

fs::path ApprovedClientsPath() { return ServiceStateFolder() / "approved-clients"; }
fs::path ClientAttemptsPath() { return ServiceStateFolder() / "client-attempts"; }

bool IsFingerprint(std::string_view text) {
  constexpr std::string_view kPrefix = "SHA256:";
  // A SHA-256 digest has 256 bits, which fill 43 base64 characters of 6 bits once the "=" padding
  // is left off. With the 7 characters of the prefix, the text must be exactly 50 long.
  if (!text.starts_with(kPrefix) || text.size() != kPrefix.size() + 43) return false;
  return std::all_of(text.begin() + kPrefix.size(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
  });
}

std::string UtcTimeText(std::chrono::system_clock::time_point moment) {
  // Fractions of a second are lost here. gmtime_r fills the caller's own `parts`, where gmtime
  // would use a buffer shared between threads.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  // The text takes 20 characters and a terminating null for a four-digit year, so it fits.
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

Result<std::vector<ApprovedClient>> LoadApprovedClients(const fs::path& path) {
  Result<std::vector<std::string>> lines = ReadLines(path);
  if (!lines) return lines.error();
  std::vector<ApprovedClient> clients;
  for (const std::string& line : *lines) {
    const std::vector<std::string> fields = Fields(line);
    // A line skipped here is also missing from the list ChangeApprovedClients saves, so the next
    // saved change removes it from the file, along with any comments added by hand.
    if (fields.empty() || !IsFingerprint(fields[0])) continue;
    // The time may be absent: a client saved with an empty approved_at is written as
    // "FINGERPRINT\t" and reads back as one field.
    clients.push_back(
        {.fingerprint = fields[0], .approved_at = fields.size() > 1 ? fields[1] : ""});
  }
  return clients;
}

Result<std::vector<ClientAttempt>> LoadClientAttempts(const fs::path& path) {
  Result<std::vector<std::string>> lines = ReadLines(path);
  if (!lines) return lines.error();
  std::vector<ClientAttempt> attempts;
  for (const std::string& line : *lines) {
    const std::vector<std::string> fields = Fields(line);
    // All four fields are required, so a line whose last time is empty splits into three and is
    // dropped.
    if (fields.size() != 4 || !IsFingerprint(fields[0])) continue;
    attempts.push_back(
        {.fingerprint = fields[0], .address = fields[1], .first = fields[2], .last = fields[3]});
  }
  return attempts;
}

Status SaveApprovedClients(const fs::path& path, const std::vector<ApprovedClient>& clients) {
  std::string text = "# Approved clients of QuenlowS: change with quenlow-admin clients.\n";
  for (const ApprovedClient& client : clients) {
    // Fields are written as they are, without escaping, so they must hold no tab or line break.
    text += client.fingerprint + "\t" + client.approved_at + "\n";
  }
  return WriteAtomically(path, text);
}

Status ChangeApprovedClients(const fs::path& path, const ApprovedClientsChange& change) {
  // The lock file lies beside the list, so the folder has to exist before the lock is taken.
  MakeFolderOf(path);
  Result<UniqueFd> lock = LockFileBeside(path, kListLockWait);
  if (!lock) return lock.error();
  Result<std::vector<ApprovedClient>> clients = LoadApprovedClients(path);
  // Stopping here matters: going on with an empty list would let the save wipe out every approval.
  if (!clients) return clients.error();
  bool changed = false;
  change(*clients, changed);
  // Without `changed`, edits made to the list in memory are discarded and the file is not
  // rewritten.
  if (!changed) return {};
  return SaveApprovedClients(path, *clients);  // `lock` is let go after the rename
}

Status SaveClientAttempts(const fs::path& path, const std::vector<ClientAttempt>& attempts) {
  std::string text =
      "# Unapproved clients QuenlowS refused recently (see quenlow-admin clients).\n";
  for (const ClientAttempt& attempt : attempts) {
    text += attempt.fingerprint + "\t" + attempt.address + "\t" + attempt.first + "\t" +
            attempt.last + "\n";
  }
  return WriteAtomically(path, text);
}

ApprovedClientList::ApprovedClientList(fs::path approved_path, fs::path attempts_path)
    : approved_path_(std::move(approved_path)), attempts_path_(std::move(attempts_path)) {}

bool ApprovedClientList::Serves(const std::string& fingerprint, const std::string& peer) {
  // Checked before the mutex is taken, so approved clients do not wait for work on the attempts
  // file. A failed load falls through to the refusal and is recorded like any other.
  const Result<std::vector<ApprovedClient>> approved = LoadApprovedClients(approved_path_);
  if (approved.ok() &&
      std::any_of(approved->begin(), approved->end(), [&](const ApprovedClient& client) {
        return client.fingerprint == fingerprint;
      })) {
    return true;
  }
  // Refused: remembered for the administrator, one line per client and address.
  const std::lock_guard lock(attempts_mutex_);
  // Load, edit and save all happen under the mutex; otherwise two refusals at once could each save
  // a list without the other's entry.
  Result<std::vector<ClientAttempt>> attempts = LoadClientAttempts(attempts_path_);
  // An attempts file that cannot be read counts as empty, so a save that succeeds replaces it with
  // this one attempt.
  std::vector<ClientAttempt> list =
      attempts.ok() ? std::move(*attempts) : std::vector<ClientAttempt>();
  const std::string now = UtcTimeText(std::chrono::system_clock::now());
  const auto known = std::find_if(list.begin(), list.end(), [&](const ClientAttempt& attempt) {
    return attempt.fingerprint == fingerprint && attempt.address == peer;
  });
  ClientAttempt attempt{.fingerprint = fingerprint, .address = peer, .first = now, .last = now};
  if (known != list.end()) {
    // Copied before the erase, which invalidates `known`. A client refused at 10:00 and again at
    // 12:00 from the same address keeps 10:00 as `first`, gets 12:00 as `last` and moves to the
    // end.
    attempt.first = known->first;
    list.erase(known);
  }
  list.push_back(std::move(attempt));  // the most recent last
  // Drops from the front, where the entries refused longest ago stand: with 101 entries the first
  // one goes. The size test also keeps end() - kMaxAttempts inside the list.
  if (list.size() > kMaxAttempts) list.erase(list.begin(), list.end() - kMaxAttempts);
  static_cast<void>(SaveClientAttempts(attempts_path_, list));  // a lost record serves nobody
  return false;
}

}  // namespace quenlow::service

// `clients = approved` (server_config.h): the service serves only client certificates the
// administrator approved. The list and the recent unapproved attempts live in the service's state
// folder as text, one client per line, fields separated by a TAB:
//   approved-clients   FINGERPRINT  APPROVED-AT             (written by quenlow-admin)
//   client-attempts    FINGERPRINT  ADDRESS  FIRST  LAST     (written by the service)
// Times are UTC, "2026-12-14T18:00:00Z". Lines starting with # are comments.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace quenlow::service {

std::filesystem::path ApprovedClientsPath();
std::filesystem::path ClientAttemptsPath();

struct ApprovedClient {
  std::string fingerprint;
  std::string approved_at;
};
struct ClientAttempt {
  std::string fingerprint;
  std::string address;
  std::string first;
  std::string last;
};

// "SHA256:" and 43 characters of base64: what Fingerprint makes.
bool IsFingerprint(std::string_view text);
// "2026-12-14T18:00:00Z" for `moment`.
std::string UtcTimeText(std::chrono::system_clock::time_point moment);

// A missing file is an empty list. Lines that are not a fingerprint and its fields are skipped:
// the lists are ours, and a damaged line must not stop the service.
Result<std::vector<ApprovedClient>> LoadApprovedClients(const std::filesystem::path& path);
Result<std::vector<ClientAttempt>> LoadClientAttempts(const std::filesystem::path& path);
// Written to a temporary file, flushed and renamed into place (mode 0644: no secrets in them).
Status SaveApprovedClients(const std::filesystem::path& path,
                           const std::vector<ApprovedClient>& clients);
// Changes the approved list under its lock ("approved-clients.lock" beside it): the list is read
// again under the lock, `change` edits it and sets `changed` when it did, and a changed list is
// saved before the lock is let go. So changes made at the same moment by two quenlow-admin runs
// are both kept, and a change this reports as done is on disk. A list that cannot be read is
// left as it is (the error); so is one another run holds locked for more than 10 seconds
// (kFileLockTimeout).
using ApprovedClientsChange =
    std::function<void(std::vector<ApprovedClient>& clients, bool& changed)>;
Status ChangeApprovedClients(const std::filesystem::path& path,
                             const ApprovedClientsChange& change);
Status SaveClientAttempts(const std::filesystem::path& path,
                          const std::vector<ClientAttempt>& attempts);

// The service's side: answers the TLS context's client check. The approved list is read at
// every check (a few lines, once per connection), so quenlow-admin approve and revoke take
// effect at the next connection without a restart; a list that cannot be read serves nobody.
// An unapproved certificate is recorded as an attempt, the most recent kMaxAttempts kept.
// Safe to call from any thread.
class ApprovedClientList {
 public:
  static constexpr std::size_t kMaxAttempts = 100;

  ApprovedClientList(std::filesystem::path approved_path, std::filesystem::path attempts_path);
  bool Serves(const std::string& fingerprint, const std::string& peer);

 private:
  const std::filesystem::path approved_path_;
  const std::filesystem::path attempts_path_;
  std::mutex attempts_mutex_;  // one writer of the attempts file at a time
};

}  // namespace quenlow::service

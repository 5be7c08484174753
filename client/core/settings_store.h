// The client's per-user settings under HKEY_CURRENT_USER\Software\OrrindaleSoftware\QuenlowClient:
// ServerName, DefaultEntry, StatusDetail, and per entry a subkey with UserName and Password.
// At most one key is open at a time; every open is followed by CloseSettingsKey.
//
// Names and values cross this boundary as CP932 (what ConnectionSettings and the wire hold);
// the hive stores UTF-8. "Password" is stored protected (libsodium secretbox under a per-user
// key file); a plain string found there is read as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/secret_buffer.h"
#include "platform/registry/registry.h"

namespace quenlow::client {

inline constexpr std::string_view kApplicationTitle = "QuenlowClient";
inline constexpr std::string_view kSettingsKeyPath = "Software\\OrrindaleSoftware\\QuenlowClient";

// Every operation re-reads the hive file, and every write is a locked read-modify-write of it, so
// two client processes never lose each other's settings. A failure comes back as the facts (code,
// hive or key file, line, errno, value name), never a password; the programs word it for their
// users. A damaged hive fails every operation, the opens included (the facts name the file and
// line to fix), and is left as it is. Reads and writes need an open key (std::logic_error
// otherwise: a slip of the caller, not a failure).
class SettingsStore {
 public:
  // Opens (creating what is missing) the settings key, or its entry subkey when `entry_cp932` is
  // not empty; an empty entry name opens the settings key itself. A backslash in the entry name
  // nests. A key already open is closed first. The error names the hive file; the caller
  // reports it.
  Status OpenSettingsKey(std::string_view entry_cp932 = {});
  // Opens an existing entry subkey without creating it: false (and nothing open) when it cannot
  // be opened, also for an empty entry name; an error only for a damaged hive.
  Result<bool> OpenExistingEntryKey(std::string_view entry_cp932);
  void CloseSettingsKey();
  bool IsOpen() const { return key_.has_value(); }

  // Reads on the open key. A missing string reads as empty; a value of the wrong type is
  // kValueNotString. Expandable strings read as strings (unexpanded).
  Result<std::string> ReadString(std::string_view name);  // CP932
  Status WriteString(std::string_view name, std::string_view cp932);
  Result<bool> ValueExists(std::string_view name);
  // kValueNotFound when missing, kValueNotInteger when of another type.
  Result<std::int32_t> ReadInteger(std::string_view name);
  Status WriteInteger(std::string_view name, std::int32_t value);  // -1 is stored as 0xFFFFFFFF
  // "Password": a protected blob (sealed UTF-8) or a plain string; "" when absent. A password
  // that is stored but cannot be read (damaged, not ours, another key, no key file, a value of
  // another type) is an error: it is said, never taken for an empty password. Opened and
  // converted only in memory that stays out of core dumps.
  Result<SecretString> ReadPassword();
  // Always writes the protected form, converting `cp932` only in memory out of core dumps.
  // Fails also when the key file cannot be had.
  Status WritePassword(std::string_view cp932);

 private:
  Status OpenKey(std::string_view entry_cp932, bool create);
  registry::RegistryKey& OpenKeyOrThrow();

  std::optional<registry::RegistryKey> key_;
};

}  // namespace quenlow::client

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
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/secret_buffer.h"
#include "platform/registry/registry.h"

namespace quenlow::client {

inline constexpr std::string_view kApplicationTitle = "QuenlowClient";
inline constexpr std::string_view kSettingsKeyPath = "Software\\OrrindaleSoftware\\QuenlowClient";

// A value stored with the wrong type, a hive that cannot be read or written, or a password key
// that cannot be had: the facts (code, hive or key file, line, errno, value name), never a
// password. The programs word it for their users.
class SettingsError : public std::runtime_error {
 public:
  explicit SettingsError(Error error)
      : std::runtime_error("settings unavailable"), error_(std::move(error)) {}
  const Error& error() const { return error_; }

 private:
  Error error_;
};

// Every operation re-reads the hive file, and every write is a locked read-modify-write of it, so
// two client processes never lose each other's settings. A damaged hive throws SettingsError from
// any operation, the opens included (the text names the file and line to fix), and is left as it
// is; a hive that cannot be read or written throws from reads and writes and makes an open return
// false. Reads and writes need an open key (std::logic_error otherwise).
class SettingsStore {
 public:
  // Opens (creating what is missing) the settings key, or its entry subkey when `entry_cp932` is
  // not empty; an empty entry name opens the settings key itself. A backslash in the entry name
  // nests. A key already open is closed first. False when the key cannot be opened or created
  // (OpenFailure says why); the caller reports it.
  bool OpenSettingsKey(std::string_view entry_cp932 = {});
  // Opens an existing entry subkey without creating it; false (and nothing open) otherwise, also
  // for an empty entry name.
  bool OpenExistingEntryKey(std::string_view entry_cp932);
  void CloseSettingsKey();
  bool IsOpen() const { return key_.has_value(); }
  // Why the last open returned false; it names the hive file.
  const Error& OpenFailure() const { return open_failure_; }

  // Reads on the open key. A missing string reads as empty; a wrong type throws SettingsError.
  // Expandable strings read as strings (unexpanded).
  std::string ReadString(std::string_view name);  // CP932
  void WriteString(std::string_view name, std::string_view cp932);
  bool ValueExists(std::string_view name);
  // Throws SettingsError when missing (kValueNotFound) or of another type (kValueNotInteger).
  std::int32_t ReadInteger(std::string_view name);
  void WriteInteger(std::string_view name, std::int32_t value);  // -1 is stored as 0xFFFFFFFF
  // "Password": a protected blob (sealed UTF-8) or a plain string; "" when absent. A password
  // that is stored but cannot be read (damaged, not ours, another key, no key file, a value of
  // another type) throws SettingsError: it is said, never taken for an empty password. Opened
  // and converted only in memory that stays out of core dumps.
  SecretString ReadPassword();
  // Always writes the protected form, converting `cp932` only in memory out of core dumps.
  // Throws SettingsError when the key file cannot be had.
  void WritePassword(std::string_view cp932);

 private:
  bool OpenKey(std::string_view entry_cp932, bool create);
  registry::RegistryKey& OpenKeyOrThrow();

  std::optional<registry::RegistryKey> key_;
  Error open_failure_;
};

}  // namespace quenlow::client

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

#include "platform/registry/registry.h"

namespace quenlow::client {

inline constexpr std::string_view kApplicationTitle = "QuenlowClient";
inline constexpr std::string_view kSettingsKeyPath = "Software\\OrrindaleSoftware\\QuenlowClient";

// A value stored with the wrong type, or a hive that cannot be read: what() is a Japanese text
// for the user saying what happened and what to do.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SettingsStore {
 public:
  // Opens (creating what is missing) the settings key, or its entry subkey when `entry_cp932` is
  // not empty. False when the key cannot be opened or created; the caller reports it.
  bool OpenSettingsKey(std::string_view entry_cp932 = {});
  // Opens an existing entry subkey without creating it; false (and nothing open) otherwise.
  bool OpenExistingEntryKey(std::string_view entry_cp932);
  void CloseSettingsKey();
  bool IsOpen() const { return key_.has_value(); }

  // Reads on the open key. A missing string reads as empty; a wrong type throws SettingsError.
  std::string ReadString(std::string_view name);  // CP932
  void WriteString(std::string_view name, std::string_view cp932);
  bool ValueExists(std::string_view name);
  std::int32_t ReadInteger(std::string_view name);  // throws SettingsError when missing or wrong
  void WriteInteger(std::string_view name, std::int32_t value);
  std::string ReadPassword();  // "Password": protected blob or plain string; "" when unreadable
  void WritePassword(std::string_view cp932);

 private:
  std::optional<registry::RegistryKey> key_;
};

}  // namespace quenlow::client

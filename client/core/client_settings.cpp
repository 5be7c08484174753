/*
 * Maps typed reads and writes of the clients' stored values onto string, integer and password
 * calls on a SettingsStore the caller holds open. Nothing is cached, so each accessor goes to the
 * store. The status pane's state and the flags are integers, and reading one asks ValueExists
 * first so that an absent value differs from a failed read. The first store call that fails ends
 * the accessor with its Error.
 */
#include "client/core/client_settings.h"

namespace quenlow::client {
namespace {

// The value names of the stored files; QuenlowC's users have them in their settings already.
// The password's name belongs to SettingsStore, which protects it.
constexpr std::string_view kServerNameValue = "ServerName";
constexpr std::string_view kDefaultEntryValue = "DefaultEntry";
constexpr std::string_view kStatusDetailValue = "StatusDetail";
constexpr std::string_view kUseTlsValue = "UseTls";
constexpr std::string_view kCloseToTrayValue = "CloseToTray";
constexpr std::string_view kUserNameValue = "UserName";

}  // namespace

Result<std::string> ReadServerName(SettingsStore& store) {
  return store.ReadString(kServerNameValue);
}

Status WriteServerName(SettingsStore& store, std::string_view server_cp932) {
  return store.WriteString(kServerNameValue, server_cp932);
}

Result<std::string> ReadDefaultEntry(SettingsStore& store) {
  return store.ReadString(kDefaultEntryValue);
}

Status WriteDefaultEntry(SettingsStore& store, std::string_view entry_cp932) {
  return store.WriteString(kDefaultEntryValue, entry_cp932);
}

Result<std::optional<std::int32_t>> ReadStatusDetail(SettingsStore& store) {
  const Result<bool> exists = store.ValueExists(kStatusDetailValue);
  if (!exists) return exists.error();
  // Three results stay apart here: an error, an empty optional for a value never stored, and the
  // stored number, where a stored 0 is still a value. The empty optional is spelled out with its
  // type so that it becomes a successful Result.
  if (!*exists) return std::optional<std::int32_t>();
  const Result<std::int32_t> state = store.ReadInteger(kStatusDetailValue);
  if (!state) return state.error();
  return std::optional<std::int32_t>(*state);
}

Status WriteStatusDetail(SettingsStore& store, std::int32_t state) {
  return store.WriteInteger(kStatusDetailValue, state);
}

namespace {

// A flag stored as an integer: false when never stored.
Result<bool> ReadFlag(SettingsStore& store, std::string_view name) {
  // A failure of either store call is passed on as an error and does not read as false; only an
  // absent value takes that default.
  const Result<bool> exists = store.ValueExists(name);
  if (!exists) return exists.error();
  if (!*exists) return false;
  const Result<std::int32_t> value = store.ReadInteger(name);
  if (!value) return value.error();
  // Any non-zero number counts as set, so 2 or -1 reads as true, although the flag writers below
  // store only 1 or 0.
  return *value != 0;
}

}  // namespace

Result<bool> ReadUseTlsOnLoopback(SettingsStore& store) { return ReadFlag(store, kUseTlsValue); }

Status WriteUseTlsOnLoopback(SettingsStore& store, bool use) {
  return store.WriteInteger(kUseTlsValue, use ? 1 : 0);
}

Result<bool> ReadCloseToTray(SettingsStore& store) { return ReadFlag(store, kCloseToTrayValue); }

Status WriteCloseToTray(SettingsStore& store, bool keep) {
  return store.WriteInteger(kCloseToTrayValue, keep ? 1 : 0);
}

Result<EntryCredentials> ReadEntryCredentials(SettingsStore& store) {
  EntryCredentials credentials;
  // A failed user name read returns before the password is asked for, so the caller gets the first
  // error and no half-filled credentials.
  Result<std::string> user_name = ReadEntryUserName(store);
  if (!user_name) return user_name.error();
  credentials.user_name = std::move(*user_name);
  Result<SecretString> password = ReadEntryPassword(store);
  if (!password) return password.error();
  credentials.password = std::move(*password);
  return credentials;
}

Result<std::string> ReadEntryUserName(SettingsStore& store) {
  return store.ReadString(kUserNameValue);
}

Result<SecretString> ReadEntryPassword(SettingsStore& store) { return store.ReadPassword(); }

Status WriteEntryCredentials(SettingsStore& store, const EntryCredentials& credentials) {
  // The password is written only once the user name has been stored.
  if (Status written = store.WriteString(kUserNameValue, credentials.user_name); !written) {
    return written;
  }
  return store.WritePassword(credentials.password.view());
}

}  // namespace quenlow::client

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

std::string ReadServerName(SettingsStore& store) { return store.ReadString(kServerNameValue); }

void WriteServerName(SettingsStore& store, std::string_view server_cp932) {
  store.WriteString(kServerNameValue, server_cp932);
}

std::string ReadDefaultEntry(SettingsStore& store) { return store.ReadString(kDefaultEntryValue); }

void WriteDefaultEntry(SettingsStore& store, std::string_view entry_cp932) {
  store.WriteString(kDefaultEntryValue, entry_cp932);
}

std::optional<std::int32_t> ReadStatusDetail(SettingsStore& store) {
  if (!store.ValueExists(kStatusDetailValue)) return std::nullopt;
  return store.ReadInteger(kStatusDetailValue);
}

void WriteStatusDetail(SettingsStore& store, std::int32_t state) {
  store.WriteInteger(kStatusDetailValue, state);
}

bool ReadUseTlsOnLoopback(SettingsStore& store) {
  return store.ValueExists(kUseTlsValue) && store.ReadInteger(kUseTlsValue) != 0;
}

void WriteUseTlsOnLoopback(SettingsStore& store, bool use) {
  store.WriteInteger(kUseTlsValue, use ? 1 : 0);
}

bool ReadCloseToTray(SettingsStore& store) {
  return store.ValueExists(kCloseToTrayValue) && store.ReadInteger(kCloseToTrayValue) != 0;
}

void WriteCloseToTray(SettingsStore& store, bool keep) {
  store.WriteInteger(kCloseToTrayValue, keep ? 1 : 0);
}

EntryCredentials ReadEntryCredentials(SettingsStore& store) {
  EntryCredentials credentials;
  credentials.user_name = ReadEntryUserName(store);
  credentials.password = ReadEntryPassword(store);
  return credentials;
}

std::string ReadEntryUserName(SettingsStore& store) { return store.ReadString(kUserNameValue); }

SecretString ReadEntryPassword(SettingsStore& store) { return store.ReadPassword(); }

void WriteEntryCredentials(SettingsStore& store, const EntryCredentials& credentials) {
  store.WriteString(kUserNameValue, credentials.user_name);
  store.WritePassword(credentials.password.view());
}

}  // namespace quenlow::client

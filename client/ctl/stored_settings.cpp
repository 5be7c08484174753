#include "client/ctl/stored_settings.h"

#include "client/ctl/ctl_messages.h"
#include "client/ctl/exit_status.h"
#include "platform/registry/registry.h"

namespace quenlow::ctl {
namespace {

// Closes the store's key however the reads end.
class OpenKeyScope {
 public:
  explicit OpenKeyScope(client::SettingsStore& store) : store_(store) {}
  ~OpenKeyScope() { store_.CloseSettingsKey(); }
  OpenKeyScope(const OpenKeyScope&) = delete;
  OpenKeyScope& operator=(const OpenKeyScope&) = delete;

 private:
  client::SettingsStore& store_;
};

[[noreturn]] void ThrowSettingsFailure(const Error& error) {
  throw CtlFailure(ExitStatus::kFailure, SettingsFailureText(error));
}

}  // namespace

bool StoredSettings::SettingsKeyExists() {
  // The store's own open creates a missing key (and the file); the registry is asked first so
  // that a missing key stays missing.
  registry::RegistryKey probe;
  const Status status = registry::RegistryKey::Open(
      registry::Root::kCurrentUser, client::kSettingsKeyPath, /*create=*/false, probe);
  if (status.ok()) return true;
  if (status.code() == ErrorCode::kKeyNotFound) return false;
  // The file cannot be read: the store's open fails the same way and words it for the user.
  try {
    const OpenKeyScope scope(store_);
    if (!store_.OpenSettingsKey()) ThrowSettingsFailure(store_.OpenFailure());
  } catch (const client::SettingsError& e) {
    ThrowSettingsFailure(e.error());
  }
  return true;  // readable after all (repaired in between)
}

std::string StoredSettings::ReadFromSettingsKey(std::string (*read)(client::SettingsStore&)) {
  if (!SettingsKeyExists()) return {};
  try {
    const OpenKeyScope scope(store_);
    if (!store_.OpenSettingsKey()) ThrowSettingsFailure(store_.OpenFailure());
    return read(store_);
  } catch (const client::SettingsError& e) {
    ThrowSettingsFailure(e.error());
  }
}

std::string StoredSettings::ServerName() { return ReadFromSettingsKey(client::ReadServerName); }

std::string StoredSettings::DefaultEntry() { return ReadFromSettingsKey(client::ReadDefaultEntry); }

template <typename Value>
Value StoredSettings::ReadFromEntryKey(std::string_view entry_cp932,
                                       Value (*read)(client::SettingsStore&)) {
  if (entry_cp932.empty() || !SettingsKeyExists()) return Value();
  const OpenKeyScope scope(store_);
  // The file was readable a moment ago, so a failed open means the entry has no subkey.
  if (!store_.OpenExistingEntryKey(entry_cp932)) return Value();
  return read(store_);
}

std::string StoredSettings::EntryUserName(std::string_view entry_cp932) {
  try {
    return ReadFromEntryKey(entry_cp932, client::ReadEntryUserName);
  } catch (const client::SettingsError& e) {
    ThrowSettingsFailure(e.error());
  }
}

SecretString StoredSettings::EntryPassword(std::string_view entry_cp932) {
  try {
    return ReadFromEntryKey(entry_cp932, client::ReadEntryPassword);
  } catch (const client::SettingsError& e) {
    throw CtlFailure(ExitStatus::kFailure, StoredPasswordFailureText(e.error()));
  }
}

StoredSettings::PasswordState StoredSettings::EntryPasswordState(std::string_view entry_cp932) {
  try {
    return {.stored = !ReadFromEntryKey(entry_cp932, client::ReadEntryPassword).empty(),
            .unreadable = std::nullopt};
  } catch (const client::SettingsError& e) {
    return {.stored = true, .unreadable = e.error()};
  }
}

void StoredSettings::StoreEntryCredentials(std::string_view entry_cp932,
                                           const std::optional<std::string>& user_name_cp932,
                                           const std::optional<SecretString>& password_cp932) {
  try {
    const OpenKeyScope scope(store_);
    if (!store_.OpenSettingsKey(entry_cp932)) {
      throw CtlFailure(ExitStatus::kFailure, StoreFailureText(store_.OpenFailure()));
    }
    client::EntryCredentials credentials;
    credentials.user_name = user_name_cp932 ? *user_name_cp932 : client::ReadEntryUserName(store_);
    if (password_cp932) {
      credentials.password = *password_cp932;
    } else {
      try {
        credentials.password = client::ReadEntryPassword(store_);
      } catch (const client::SettingsError& e) {
        throw CtlFailure(ExitStatus::kFailure, KeptPasswordUnreadableText(e.error()));
      }
    }
    client::WriteEntryCredentials(store_, credentials);
  } catch (const client::SettingsError& e) {
    throw CtlFailure(ExitStatus::kFailure, StoreFailureText(e.error()));
  }
}

}  // namespace quenlow::ctl
